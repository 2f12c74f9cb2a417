// The plug-in editor window: the editor application in a child window inside a host's window,
// with the instance's engine state as its host. One `Gui` per window draws the frames; the
// window is closed exactly once, by `close` or when the value is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_plugin/instance.h"
#include "zandrel_vocrest_plugin_gui/child_window.h"
#include "zandrel_vocrest_plugin_gui/plugin_host.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/outside_state.h"

namespace zandrel_vocrest_plugin_gui {

/// Writes "zandrel-vocrest gui: " and `text` as one line on standard error while
/// ZANDREL_VOCREST_GUI_TRACE is set.
void gui_trace(std::string_view text);

/// The editor application of a plug-in window: every pane and window in its first state, the
/// default preferences except the theme, which comes from the preferences file ("dark"
/// without a readable one). Nothing else of that file is used, and only the theme is written.
zandrel_vocrest_ui::EditorApp plugin_editor_app();

/// What the window shell runs each frame: the editor application with the window's host.
class Gui {
public:
    Gui(zandrel_vocrest_ui::EditorApp app, PluginHost host);
    void build();
    /// One frame: the editor under the session mutex its host chooses; while the host plays, a
    /// repaint at the next tick (the playhead and the meters move). At rest it asks for none.
    void ui(zandrel_vocrest_ui::toolkit::Area& area);
    /// True when something the editor shows changed outside its frames since the last call: the
    /// instance's revision, a command run by another front end, the host's transport and tempo,
    /// output peaks. The window asks it while it rests; the session is read only when its lock
    /// is free.
    bool outside_changed();
    /// Frames drawn by every window of the library so far.
    static std::uint64_t frame_count();

    zandrel_vocrest_ui::EditorApp& app() { return app_; }

private:
    zandrel_vocrest_ui::EditorApp app_;
    PluginHost host_;
    zandrel_vocrest_ui::OutsideState seen_;   // what `outside_changed` saw last
    bool first_frame_ = true;                 // the trace says this window's first frame
};

class EditorWindow {
public:
    /// Opens the window of `host` at `size` inside the X window `parent`, shows it and reports
    /// the editor opened to usage statistics; the shell's error text when it cannot be opened.
    static zandrel_vocrest_math::Result<EditorWindow> open(std::uint64_t parent, PluginHost host,
                                                           zandrel_vocrest_plugin::EditorSize size);
    /// The editor of `instance` at its editor size: on the document it is bound to, else on its
    /// own session.
    static zandrel_vocrest_math::Result<EditorWindow> open(std::uint64_t parent, const zandrel_vocrest_plugin::Instance& instance);
    EditorWindow(EditorWindow&&) noexcept = default;
    EditorWindow& operator=(EditorWindow&& other) noexcept;
    ~EditorWindow();

    bool is_open() const { return window_ != nullptr; }
    void show();
    void hide();
    void resize(std::uint32_t width, std::uint32_t height);
    /// Destroys the window and reports the editor closed; nothing when it is closed already.
    void close();
    /// The host's run loop: pending events, and a frame when one is due.
    void tick();
    /// The X connection to watch for input (-1 when closed).
    int connection_fd() const;
    /// The child window's X id (0 when closed).
    std::uint64_t window_id() const;

private:
    EditorWindow() = default;
    std::unique_ptr<Gui> gui_;
    std::unique_ptr<ChildWindow> window_;
};

}  // namespace zandrel_vocrest_plugin_gui
