// Headless frames of the whole editor, or of one pane, for tests: a toolkit context with a
// baked atlas, a real session behind its mutex, a fake host, and input injected through the
// toolkit's events. Assertions read the queued commands, the host's calls, the accessibility
// record of the last frame and the status line.
#pragma once

#include <functional>
#include <mutex>

#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/fake_host.h"
#include "zandrel_vocrest_ui/headless.h"

namespace zandrel_vocrest_ui {

class EditorHarness {
public:
    explicit EditorHarness(toolkit::Vec2 display_size = {1280.0f, 800.0f}, std::uint32_t sample_rate = Session::default_sample_rate);

    toolkit::Headless& headless() { return headless_; }
    EditorApp& app() { return app_; }
    Session& session() { return session_; }
    std::mutex& mutex() { return mutex_; }
    FakeHost& host() { return host_; }

    /// Runs `EditorApp::ui` in each frame (the default).
    void draw_editor();
    /// Runs one pane in each frame instead: it gets the root area, the session (locked) and
    /// the queue, which nothing runs; `queued` keeps it until `clear_queue`.
    using Pane = std::function<void(toolkit::Area&, Session&, FakeHost&, CommandQueue&)>;
    void draw_pane(Pane pane);

    void frame(int count = 1) { headless_.frame(count); }
    bool click(std::string_view name) { return headless_.click(name); }
    const toolkit::AccessNode* find(std::string_view name) const { return headless_.find(name); }

    /// Every command queued since the last `clear_queue`, by the editor's frames or the pane.
    const CommandQueue& queued() const { return queued_; }
    std::vector<std::string> queued_names() const;
    void clear_queue() { queued_.clear(); }

private:
    std::mutex mutex_;
    Session session_;
    FakeHost host_;
    EditorApp app_;
    toolkit::Headless headless_;
    CommandQueue queued_;
};

}  // namespace zandrel_vocrest_ui
