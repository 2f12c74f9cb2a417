// Every command the editor queues from its panes, menus, dialogs and shortcuts reads into its
// command's own argument record: the editor builds each argument object by hand, and one that
// the command would refuse is found here. The walk clicks every node of the editor over a small
// document, every node a click opens (menus, sub-menus, dialogs) in turn, drags a note with
// every tool and presses every shortcut action; the editor runs what it queues, as it does for
// a user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/shortcuts.h"

namespace zandrel_vocrest_ui {
namespace {

namespace model = zandrel_vocrest_model;
namespace registry = zandrel_vocrest_commands::registry;
using toolkit::AccessNode;
using toolkit::Role;
using Names = std::vector<std::string>;

model::Note make_note(std::uint64_t id, std::int64_t start, std::int64_t end, float cents, float offset = 0.0f) {
    model::Note note;
    note.edits.pitch_offset_cents = offset;
    note.id = id;
    note.span = {start, end};
    note.analysed.centre_cents = cents;
    note.analysed.peak = 1.0f;
    return note;
}

// Ten seconds of one source with three notes (the first selected, the second moved up), two
// tracks, a key of D, a tempo change and the whole source in view.
void fill(Session& session) {
    auto& document = session.document;
    model::Source source;
    source.id = 1;
    source.sample_rate = Session::default_sample_rate;
    source.channels = 1;
    source.length = 480000;
    source.notes = std::vector<model::Note>{make_note(1, 48000, 96000, 6000.0f), make_note(2, 120000, 168000, 6200.0f, 30.0f),
                                            make_note(3, 192000, 206400, 6300.0f)};
    model::Analysis analysis;
    analysis.frames.hop = 480;
    analysis.frames.sample_rate = Session::default_sample_rate;
    analysis.frames.rms.assign(1000, 0.5f);
    source.analysis = model::share(std::move(analysis));
    document.sources.push_back(std::move(source));
    for (const std::uint32_t id : {1u, 2u}) {
        model::Track track;
        track.id = id;
        if (id == 1) track.clips.push_back({1, 0, 0, 480000});
        document.tracks.push_back(track);
    }
    document.selection = {1};
    document.scale.tonic = 2;
    const model::TempoChange changes[] = {{0.0, 120.0}, {240000.0, 90.0}};
    document.tempo = model::TempoMap::from_changes(changes, Session::default_sample_rate);
    session.view.start = 0.0;
    session.view.length = 480000.0;
    session.view.pitch_low = 4800.0;
    session.view.pitch_range = 2400.0;
}

// Closing the window ends the walk; quitting leaves nothing to walk.
bool ends_the_walk(const AccessNode& node) {
    static const std::set<std::string, std::less<>> names = {"Quit", "Close Window"};
    return names.contains(node.name);
}

// The nodes of the last frame a click acts on, by name, once each, in drawing order.
Names clickable(EditorHarness& h) {
    Names out;
    for (const AccessNode& node : h.headless().ui().accessibility().last()) {
        const bool acts = node.role == Role::button || node.role == Role::toggle || node.role == Role::combo_box;
        if (!acts || !node.enabled || node.name.empty() || ends_the_walk(node)) continue;
        if (std::find(out.begin(), out.end(), node.name) == out.end()) out.push_back(node.name);
    }
    return out;
}

// Walks the editor over the document of `fill`; a fresh harness takes over when a window that
// stays open hides most of the editor. Keeps what every harness queued.
class Walk {
public:
    Walk() { restart(); }

    // Clicks every node of the first frame, and every node a click brings up, three levels down.
    void click_everything() {
        base_ = clickable(*h_);
        for (const std::string& name : base_) visit({}, name, 0);
        keep_queued();
    }

    // Binds a key to each shortcut action in turn and presses it three times (a tool key
    // steps through its tool group).
    void press_every_shortcut() {
        for (const prefs::ActionRow& row : prefs::action_table()) {
            h_->app().set_preferences([&](auto& p) { p.shortcuts.assign(row.action, "F12"); });
            for (int i = 0; i < 3; ++i) {
                h_->headless().key(toolkit::Key::f12);
                h_->frame();
            }
            // A key that opened a dialog (Open, Save As) leaves it with the keyboard: closed again.
            h_->headless().key(toolkit::Key::escape);
            h_->frame(2);
        }
        keep_queued();
    }

    // With each tool, drags the first note from its middle and from near its start, and
    // clicks it; the tools of note-assignment mode in that mode.
    void drag_every_tool() {
        using zandrel_vocrest_commands::Tool;
        for (int i = 0; i <= static_cast<int>(Tool::energy_share); ++i) {
            const auto tool = static_cast<Tool>(i);
            h_->session().view.tool = tool;
            h_->session().document.assignment_mode = tool >= Tool::activation;
            h_->frame();
            const AccessNode* canvas = h_->find("note-canvas");
            ASSERT_NE(canvas, nullptr);
            // The first note spans 1 s to 2 s of the ten in view, at 6000 of 4800 to 7200 cents.
            const toolkit::Rect r = canvas->rect;
            const float y = r.max.y - r.height() * 0.5f;
            for (const float x : {r.min.x + r.width() * 0.15f, r.min.x + r.width() * 0.105f}) {
                h_->headless().drag({x, y}, {x + 24.0f, y - 18.0f});
                h_->frame();
            }
            h_->headless().click_at({r.min.x + r.width() * 0.15f, y});
            h_->headless().key(toolkit::Key::escape);
            h_->frame();
            h_->session().document.assignment_mode = false;
            if (!whole()) restart();
        }
        keep_queued();
    }

    const CommandQueue& queued() const { return queued_; }

private:
    void restart() {
        keep_queued();
        h_ = std::make_unique<EditorHarness>();
        // The update check and the web pages stay inside the test.
        h_->app().inside().prefs_window.fetch = [] { return zandrel_vocrest_math::Result<std::string>(std::string("{}")); };
        h_->app().inside().prefs_window.open_link = [](const std::string&) {};
        fill(h_->session());
        h_->frame(2);
    }

    void keep_queued() {
        if (!h_) return;
        queued_.insert(queued_.end(), h_->queued().begin(), h_->queued().end());
        h_->clear_queue();
    }

    // Closes menus; a fresh harness when a window that stays open hides most of the editor or
    // a command took away part of the document (later nodes need its notes and tracks).
    void settle() {
        h_->headless().key(toolkit::Key::escape);
        h_->frame(2);
        if (clickable(*h_).size() * 2 < base_.size() || !whole()) restart();
    }

    bool whole() {
        const auto& document = h_->session().document;
        return document.tracks.size() >= 2 && !document.sources.empty() && document.sources[0].notes.size() >= 3;
    }

    // Clicks the way there from a settled editor; false when a step is gone.
    bool reopen(const Names& way) {
        for (const std::string& step : way) {
            if (!h_->click(step)) return false;
            h_->frame();
        }
        return true;
    }

    // Clicks `name` once on this way; when the click brings up new nodes, clicks each of them,
    // opening the way again before the next one.
    void visit(const Names& way, const std::string& name, int depth) {
        std::string key;
        for (const std::string& step : way) key += step + " > ";
        key += name;
        if (!clicked_.insert(key).second) return;
        const Names before = clickable(*h_);
        if (!h_->click(name)) return;
        const Names after = clickable(*h_);
        Names opened;
        for (const std::string& shown : after)
            if (std::find(before.begin(), before.end(), shown) == before.end()) opened.push_back(shown);
        if (opened.empty() || depth >= 3) {
            if (!opened.empty() || !way.empty() || !whole()) settle();
            return;
        }
        Names deeper = way;
        deeper.push_back(name);
        for (const std::string& next : opened) {
            visit(deeper, next, depth + 1);
            settle();
            if (!reopen(deeper)) break;
        }
        settle();
    }

    std::unique_ptr<EditorHarness> h_;
    Names base_;
    CommandQueue queued_;
    std::set<std::string> clicked_;
};

TEST(QueuedArgumentsTest, EveryCommandTheEditorQueuesReadsIntoItsRecord) {
    // Paths the dialogs offer are relative: whatever a run writes lands in the test's folder.
    zandrel_vocrest_testing::TempFolder folder{"zv-queued"};
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    Walk walk;
    walk.click_everything();
    walk.drag_every_tool();
    walk.press_every_shortcut();
    std::filesystem::current_path(was);

    std::set<std::string> names;
    for (const QueuedCommand& command : walk.queued()) {
        names.insert(command.name);
        // The editor closes a tab, quits and opens the path window itself: these never reach
        // the command table.
        const bool path_window = command.name == "file.open" && !command.args.contains("path");
        if (command.name == "file.close" || command.name == "file.quit" || command.name == "file.save_as" || path_window)
            continue;
        const auto checked = registry::check_args(command.name, command.args);
        EXPECT_TRUE(checked.has_value()) << command.name << " " << zandrel_vocrest_json::write(command.args) << ": "
                                         << checked.error().text();
    }
    // The walk reached the menus, the dialogs, the panes, the tools and the shortcuts.
    for (const char* name : {"edit.paste", "export.audio", "macro.correct_pitch", "note.fade", "note.move", "scale.set_tonic", "selection.invert",
                             "tempo.smooth", "track.delete", "track.new", "view.set_tool", "sound_editor.set"})
        EXPECT_TRUE(names.contains(name)) << name;
}

}  // namespace
}  // namespace zandrel_vocrest_ui
