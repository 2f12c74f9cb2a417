// Frames on OpenGL 3.3 for both window shells: the toolkit's draw data drawn by its OpenGL
// renderer into an image kept between frames, of which only the parts the frame changed
// (`Ui::damage`) are drawn again, and the image then copied into the window's back buffer. A
// playhead moving over a still editor costs the few pixels it crosses, not the whole window.
// The thread of the OpenGL context only, with that context current.
#pragma once

#include "zandrel_vocrest_ui/ui.h"

struct ImDrawData;

namespace zandrel_vocrest_ui::toolkit {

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
    /// window of `width` x `height` pixels, and leaves it in framebuffer 0, the window's back
    /// buffer. Narrows the clip rectangles of `data` to the changed parts.
    void draw(Ui& ui, ImDrawData& data, int width, int height, Vec2 framebuffer_scale = {1.0f, 1.0f});

private:
    Ui* ui_;
    bool ok_ = false;
    unsigned framebuffer_ = 0;
    unsigned image_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool image_valid_ = false;   // the image holds the last frame drawn
};

}  // namespace zandrel_vocrest_ui::toolkit
