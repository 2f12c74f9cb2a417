// The window shell of the standalone editor on Linux: a GLFW 3.3 window with an OpenGL 3.3 core
// context, its events turned into the toolkit's events, frames drawn with the toolkit's OpenGL
// renderer, repaint requests through the GLFW event loop, and screenshots as PNG files. At rest
// the window waits for events and draws nothing. A frame for input, a resize or an expose is
// shown whole; any other (the playhead, meters and clock while playing) shows only the parts
// that changed where the display can show parts of the back buffer, and keeps to the display's
// rate.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/gl_frames.h"

namespace zandrel_vocrest_ui::window {

struct WindowOptions {
    std::string title = "Zandrel - Vocrest";
    int width = 1280;    // points
    int height = 800;
    /// After this many frames the window closes (0: when the user closes it).
    int frames = 0;
    /// With `frames`, the last frame is also written here as a PNG file.
    std::optional<std::filesystem::path> screenshot;
    /// Asked after each frame is laid out, before it is shown: a path writes that frame there as a
    /// PNG file.
    std::function<std::optional<std::filesystem::path>()> shot;
    /// The window closes after this many seconds (0: never by itself).
    double max_seconds = 0.0;
    /// Told after each frame how it reached the screen: whole, or only its changed parts.
    std::function<void(const toolkit::FramePresentation&)> shown;
    /// Asked after each frame; the window closes once it answers false (none: stays open).
    std::function<bool()> keep_open;
    /// Asked while the window rests: true when something the frames show changed outside the
    /// window (a command from another front end, the playhead, a finished render), so a frame
    /// is due. None: only input and repaint requests draw frames.
    std::function<bool()> changed;
    /// How often a resting window asks `changed`.
    double watch_seconds = 0.1;
    /// The window's icon as PNG files, one per size (none: the window manager's default).
    std::vector<std::span<const unsigned char>> icon_pngs;
    /// The X11 class and instance name (WM_CLASS) desktops match windows to their entries by
    /// (empty: GLFW's default).
    std::string class_name;
    /// Asked when the user closes the window (the window manager's close): false keeps it
    /// open, and `keep_open` closes it later (none: it closes at once).
    std::function<bool()> close_requested;
};

/// Opens the window and draws `draw` in each frame until it closes. Main thread only. Fails when
/// no display or no OpenGL 3.3 context is available, or when the screenshot cannot be written.
zandrel_vocrest_math::Result<void> run(const WindowOptions& options, const std::function<void(toolkit::Area&)>& draw);

/// Any thread: wakes the open window's wait for events, so that it asks `changed` at once (a
/// command from another front end ran); nothing while no window is open.
void wake();

/// Writes RGBA pixels, top row first, as a PNG file.
zandrel_vocrest_math::Result<void> write_png(const std::filesystem::path& path, int width, int height,
                                             const unsigned char* rgba);

}  // namespace zandrel_vocrest_ui::window
