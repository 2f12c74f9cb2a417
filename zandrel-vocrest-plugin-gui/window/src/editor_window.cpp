/*
 * Joins the editor application to the child window: `EditorWindow` owns a heap-allocated `Gui` and
 * a `ChildWindow` whose two callbacks, one to draw and one to ask for outside changes, hold a
 * plain pointer to that `Gui`. The window must therefore go before the `Gui`, in `close` and in
 * move assignment alike. A non-null `window_` is the mark of an open editor, and it keeps the
 * opened and closed usage reports in pairs. Failures of show, hide and resize go to the trace
 * instead of the caller.
 */
#include "zandrel_vocrest_plugin_gui/editor_window.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_ui/ui.h"
#include "zandrel_vocrest_commands/usage.h"

namespace zandrel_vocrest_plugin_gui {

namespace {

// Shared by the windows of the process, hence atomic and outside `Gui`.
std::atomic<std::uint64_t> frames{0};

}  // namespace

void gui_trace(std::string_view text) {
    if (std::getenv("ZANDREL_VOCREST_GUI_TRACE") == nullptr) return;
    // A `string_view` need not end in a zero, so the length is passed along.
    std::fprintf(stderr, "zandrel-vocrest gui: %.*s\n", static_cast<int>(text.size()), text.data());
}

zandrel_vocrest_ui::EditorApp plugin_editor_app() {
    zandrel_vocrest_ui::EditorApp app;
    app.keep_theme_only(zandrel_vocrest_commands::prefs::Preferences::path());
    return app;
}

Gui::Gui(zandrel_vocrest_ui::EditorApp app, PluginHost host) : app_(std::move(app)), host_(std::move(host)) {}

void Gui::build() { gui_trace("build"); }

void Gui::ui(zandrel_vocrest_ui::toolkit::Area& area) {
    if (first_frame_) gui_trace("first frame");
    first_frame_ = false;
    // `fetch_add` returns the count before this frame: 29 before gives 30 and a trace line. Frames
    // of other windows count as well.
    if ((frames.fetch_add(1) + 1) % 30 == 0) gui_trace("30 more frames");
    app_.ui(area, host_.session(), host_.unguarded_session(), host_);
    // Asked during the frame on purpose: `ChildWindow::tick` takes the old request before it
    // draws, so this one lasts until the next tick.
    if (host_.playing()) area.ui().repaint().now();
}

bool Gui::outside_changed() {
    const auto& shared = *host_.shared();
    zandrel_vocrest_ui::OutsideState now;
    now.revision = shared.revision.load(std::memory_order_acquire);
    now.position = host_.position();
    now.playing = host_.playing();
    now.peaks = shared.peaks.left() > 0.0f || shared.peaks.right() > 0.0f;
    // As bits, an unchanged tempo compares equal even if it is not a number.
    now.tempo_bits = std::bit_cast<std::uint64_t>(shared.host_tempo.load(std::memory_order_relaxed));
    // The last seen value goes in too, for the case that the session's lock is taken and the log
    // cannot be read.
    now.commands = zandrel_vocrest_ui::OutsideState::commands_when_free(host_.session(), host_.unguarded_session(), seen_.commands);
    return zandrel_vocrest_ui::OutsideState::changed(seen_, std::move(now));
}

std::uint64_t Gui::frame_count() { return frames.load(); }

zandrel_vocrest_math::Result<EditorWindow> EditorWindow::open(std::uint64_t parent, PluginHost host,
                                                              zandrel_vocrest_plugin::EditorSize size) {
    EditorWindow window;
    window.gui_ = std::make_unique<Gui>(plugin_editor_app(), std::move(host));
    gui_trace("creating the window");
    // The callbacks capture this pointer and not `window`, which is moved out to the caller; the
    // `Gui` on the heap keeps its address through such moves.
    Gui* gui = window.gui_.get();
    auto child = ChildWindow::open(parent, static_cast<int>(size.width), static_cast<int>(size.height), "Zandrel - Vocrest",
                                   [gui](zandrel_vocrest_ui::toolkit::Area& area) { gui->ui(area); });
    // `window_` is still null here, so the destructor's `close` reports no closing for an editor
    // that was never reported opened.
    if (!child) return zandrel_vocrest_math::fail(std::move(child).error());
    window.window_ = std::move(*child);
    window.window_->set_changed([gui] { return gui->outside_changed(); });
    window.gui_->build();
    gui_trace("window created");
    zandrel_vocrest_commands::usage::editor_opened();
    window.show();
    return window;
}

zandrel_vocrest_math::Result<EditorWindow> EditorWindow::open(std::uint64_t parent,
                                                              const zandrel_vocrest_plugin::Instance& instance) {
    return open(parent, PluginHost(instance.editor_link(), instance.edited_document()), instance.editor_size());
}

// Closes its own window first, which the defaulted form would not do: it would replace `gui_`
// first and leave the old window calling a deleted `Gui`. The source ends with both pointers null,
// so its destructor does nothing.
EditorWindow& EditorWindow::operator=(EditorWindow&& other) noexcept {
    if (this != &other) {
        close();
        window_ = std::move(other.window_);
        gui_ = std::move(other.gui_);
    }
    return *this;
}

EditorWindow::~EditorWindow() { close(); }

void EditorWindow::show() {
    if (!window_) return;
    if (auto shown = window_->show(); !shown) gui_trace("show failed: " + shown.error().message);
    gui_trace("window shown");
}

void EditorWindow::hide() {
    if (!window_) return;
    if (auto hidden = window_->hide(); !hidden) gui_trace("hide failed: " + hidden.error().message);
}

void EditorWindow::resize(std::uint32_t width, std::uint32_t height) {
    if (!window_) return;
    // A width above the `int` range turns negative, as 4000000000 becomes -294967296, and
    // `ChildWindow::resize` refuses it.
    if (auto resized = window_->resize(static_cast<int>(width), static_cast<int>(height)); !resized) {
        gui_trace("resize to " + std::to_string(width) + " by " + std::to_string(height) +
                  " failed: " + resized.error().message);
    }
}

void EditorWindow::close() {
    if (!window_) return;
    gui_trace("closing the window");
    // The window goes first, since its callbacks point into `gui_`.
    window_.reset();
    gui_.reset();
    zandrel_vocrest_commands::usage::editor_closed();
    gui_trace("window closed");
}

void EditorWindow::tick() {
    if (window_) window_->tick();
}

int EditorWindow::connection_fd() const { return window_ ? window_->connection_fd() : -1; }

std::uint64_t EditorWindow::window_id() const { return window_ ? window_->window_id() : 0; }

}  // namespace zandrel_vocrest_plugin_gui
