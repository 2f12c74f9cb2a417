#include "zandrel_vocrest_engine/shared.h"

#include <gtest/gtest.h>

#include "zandrel_vocrest_json/reader.h"

namespace {

using namespace zandrel_vocrest_engine;

TEST(Shared, OnlyCommandsThatChangeTheDocumentRaiseTheRevision) {
    struct Case {
        const char* name;
        const char* args;
        bool succeeds;
        bool raises;
    };
    // In order, on one instance: the undo and redo steps have something to work on.
    const std::vector<Case> cases{
        {"track.new", R"({"name": "Lead"})", true, true},                // undoable
        {"selection.clear", "{}", true, false},                         // neither undoable nor undo/redo
        {"edit.undo", "{}", true, true},
        {"edit.redo", "{}", true, true},
        {"edit.redo", "{}", false, false},                              // nothing to redo: failed
        {"track.rename", R"({"track": 99, "name": "x"})", false, false}, // undoable, failed
        {"no.such_command", "{}", false, false},
    };
    Shared shared(48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = shared.revision.load();
        auto args = zandrel_vocrest_json::parse(c.args);
        ASSERT_TRUE(args);
        const auto result = shared.execute(c.name, *args);
        EXPECT_EQ(static_cast<bool>(result), c.succeeds);
        EXPECT_EQ(shared.revision.load(), before + (c.raises ? 1 : 0));
    }
    EXPECT_EQ(shared.execute("no.such_command", Value::object()).error().text(), "unknown command no.such_command");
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
