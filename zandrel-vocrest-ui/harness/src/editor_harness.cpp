/*
 * Connects the headless toolkit to either the whole editor or a single pane through one draw
 * callback, so the last of the two chosen replaces the other. Both paths add to the same queue.
 */
#include "zandrel_vocrest_ui/editor_harness.h"

namespace zandrel_vocrest_ui {

EditorHarness::EditorHarness(toolkit::Vec2 display_size, std::uint32_t sample_rate)
    : session_(Session::make(sample_rate)), host_(&mutex_), headless_(display_size) {
    draw_editor();
}

void EditorHarness::draw_editor() {
    headless_.set_draw([this](toolkit::Area& root) {
        app_.ui(root, mutex_, session_, host_);
        queued_.insert(queued_.end(), app_.inspect().frame_queue.begin(), app_.inspect().frame_queue.end());
    });
}

void EditorHarness::draw_pane(Pane pane) {
    headless_.set_draw([this, pane = std::move(pane)](toolkit::Area& root) {
        // Held for the whole pane call, so a pane must not lock the mutex itself.
        std::lock_guard lock(mutex_);
        pane(root, session_, host_, queued_);
    });
}

std::vector<std::string> EditorHarness::queued_names() const {
    std::vector<std::string> names;
    for (const QueuedCommand& c : queued_) names.push_back(c.name);
    return names;
}

}  // namespace zandrel_vocrest_ui
