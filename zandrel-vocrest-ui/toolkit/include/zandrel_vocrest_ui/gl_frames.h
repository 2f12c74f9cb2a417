// Frames on OpenGL 3.3 for both window shells. A frame shown whole is drawn by the toolkit's
// OpenGL renderer into an image kept between frames, of which only the parts that changed
// (`Ui::damage`) are drawn again, and the image is then copied into the window's back buffer.
// Where the window shell can show parts of its back buffer, a frame for no input draws only its
// changed parts, straight into the back buffer (`FramePresentation::parts`), and the image
// catches up with them at the next frame shown whole. Either way only the triangles reaching
// into the changed parts are drawn again: a playhead moving over a still editor costs the few
// pixels it crosses, not the whole window. The thread of the OpenGL context only, with that
// context current.
#pragma once

#include <memory>
#include <vector>

#include "zandrel_vocrest_ui/ui.h"

struct ImDrawData;

namespace zandrel_vocrest_ui::toolkit {

/// A rectangle of whole pixels in OpenGL's window coordinates: `x`, `y` its lower left corner,
/// counted from the window's lower left.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// What a frame put into the window's back buffer.
struct FramePresentation {
    /// The whole frame: the window shows it by swapping its buffers.
    bool whole = true;
    /// Otherwise only these parts are new in the back buffer (none when the frame drew what the
    /// one before it drew); the rest of the back buffer is stale and the window shows only these
    /// parts of it.
    std::vector<PixelRect> parts;
    /// The pixels the frame put into the back buffer.
    long long pixels() const;
};

class GlFrames {
public:
    /// Starts the toolkit's OpenGL renderer for `ui` in the current context.
    explicit GlFrames(Ui& ui);
    ~GlFrames();
    GlFrames(const GlFrames&) = delete;
    GlFrames& operator=(const GlFrames&) = delete;

    /// False when the renderer could not start.
    bool ok() const { return ok_; }
    /// Before each frame's `Ui::begin_frame`: the renderer's own preparation.
    void begin();
    /// Draws the frame `ui` has just ended (`data`, `framebuffer_scale` pixels per point) for a
    /// window of `width` x `height` pixels into framebuffer 0, the window's back buffer: the
    /// whole frame, or with `parts_allowed` (the window shows the parts of its back buffer it is
    /// told of, and its picture is the last frame's) only the parts that changed, when the kept
    /// image holds the frame before. Only the triangles reaching into the changed parts are
    /// drawn again.
    FramePresentation draw(Ui& ui, ImDrawData& data, int width, int height, Vec2 framebuffer_scale = {1.0f, 1.0f},
                           bool parts_allowed = false);
    /// The last frame drawn whole as RGBA bytes, top row first (`width` x `height` of that
    /// frame).
    std::vector<unsigned char> pixels() const;

private:
    struct Culled;
    // Clears `parts` of the bound framebuffer and draws the triangles of `data` there.
    void draw_parts(ImDrawData& data, const std::vector<PixelRect>& parts, int height);
    Ui* ui_;
    std::unique_ptr<Culled> culled_;
    bool ok_ = false;
    unsigned framebuffer_ = 0;
    unsigned image_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool image_valid_ = false;   // the image holds the last frame drawn
    bool complete_ = false;      // the image could be drawn into; else frames go straight to the window
    std::vector<PixelRect> stale_;   // parts drawn only into the window since the image was drawn
};

}  // namespace zandrel_vocrest_ui::toolkit
