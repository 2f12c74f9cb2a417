#include "zandrel_vocrest_engine/shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace zandrel_vocrest_engine;

// Through the instance's command channel: a command that changes what is rendered or saved
// raises the revision (the render follows it) and is told to the host once; any other is
// neither. Every command the table marks as a session change has its row here.
TEST(Shared, OnlyCommandsThatChangeWhatIsHeardOrSavedRaiseTheRevisionAndAreTold) {
    struct Case {
        const char* name;
        std::string args;
        bool succeeds;
        bool raises;
    };
    const zandrel_vocrest_testing::TempFolder folder;
    const std::string saved = zandrel_vocrest_json::write(Value((folder.path / "saved.zandrel-vocrest").string()));
    // In order, on one instance: the undo and redo steps have something to work on.
    const std::vector<Case> cases{
        {"track.new", R"({"name": "Lead"})", true, true},                // undoable
        {"selection.clear", "{}", true, false},                         // neither undoable nor undo/redo
        {"edit.undo", "{}", true, true},
        {"edit.redo", "{}", true, true},
        {"edit.redo", "{}", false, false},                              // nothing to redo: failed
        {"track.rename", R"({"track": 99, "name": "x"})", false, false}, // undoable, failed
        {"no.such_command", "{}", false, false},
        // The options the renderer plays and the project saves.
        {"options.set_editing_mix", R"({"value": 0.5})", true, true},
        {"options.set_editing_mix", R"({"value": 2})", false, false},
        // The history, reads, the clipboard and the file: nothing heard or saved changes.
        {"edit.history", "{}", true, false},
        {"edit.read_notes", "{}", true, false},
        {"edit.read_analysis", R"({"source": 1})", false, false},
        {"edit.copy", "{}", false, false},                               // nothing selected
        {"file.save", R"({"path": )" + saved + "}", true, false},
    };
    Shared shared(48000);
    int told = 0;
    shared.set_edit_listener([&told] { ++told; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.args));
        const auto before = shared.revision.load();
        const int told_before = told;
        auto args = zandrel_vocrest_json::parse(c.args);
        ASSERT_TRUE(args);
        const auto result = shared.execute(c.name, *args);
        EXPECT_EQ(static_cast<bool>(result), c.succeeds) << (result ? "" : result.error().text());
        EXPECT_EQ(shared.revision.load(), before + (c.raises ? 1 : 0));
        EXPECT_EQ(told, told_before + (c.raises ? 1 : 0));
    }
    EXPECT_EQ(shared.execute("no.such_command", Value::object()).error().text(), "unknown command no.such_command");
    for (const auto& spec : zandrel_vocrest_commands::registry::registry()) {
        if (spec.changes != zandrel_vocrest_commands::Changes::session) continue;
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.name == spec.name; }))
            << spec.name << " is marked as a session change and has no row";
    }
}

TEST(Shared, LogsHostTempoChangesWhilePlayingAndComparesWithTheTempoMap) {
    Shared shared(48000);   // a new document plays at 120 BPM
    struct Step {
        bool playing;
        double tempo;
        std::size_t logged;
        bool differs;
    };
    const std::vector<Step> steps{
        {false, 128.0, 0, true},     // stopped: nothing logged, but it still differs
        {true, 120.0, 1, false},
        {true, 120.0005, 1, false},  // within 0.001 BPM
        {true, 121.0, 2, true},
        {true, 0.0, 2, false},       // no host tempo
    };
    for (const Step& step : steps) {
        shared.host_playing = step.playing;
        shared.host_tempo = step.tempo;
        shared.log_host_tempo();
        EXPECT_EQ(shared.tempo_log.lock()->size(), step.logged);
        EXPECT_EQ(shared.tempo_differs(), step.differs);
    }
    EXPECT_EQ(shared.take_tempo_changes(), (std::vector<std::pair<double, double>>{{0.0, 120.0}, {0.0, 121.0}}));
    shared.host_playing = true;
    shared.host_tempo = 99.0;
    shared.log_host_tempo();
    (void)shared.learn_tempo(false);
    EXPECT_TRUE(shared.tempo_log.lock()->empty());   // learning empties the log
}

TEST(Shared, LearningWithAnEmptyLogTakesTheHostTempo) {
    Shared shared(48000);
    shared.host_tempo = 99.0;   // stopped: nothing was logged
    ASSERT_TRUE(shared.tempo_log.lock()->empty());
    const auto learned = shared.learn_tempo(false);
    ASSERT_TRUE(learned) << learned.error().text();
    EXPECT_DOUBLE_EQ(shared.session.lock()->document.tempo.bpm_at(0.0), 99.0);
}

}  // namespace
