#include "zandrel_vocrest_commands/session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_json::Value;

TEST(SessionTest, NewSessionHasTheRulesSevenSettingsAndNoHistory) {
    Session session = Session::make(48000);
    EXPECT_EQ(session.installed_rules, 7u);
    EXPECT_EQ(session.document.rules, 7u);
    EXPECT_TRUE(session.settings_layers.empty());
    EXPECT_EQ(session.installed_settings(), Settings::for_rules(7));
    EXPECT_EQ(session.undo().error().text(), "nothing to undo");
    EXPECT_EQ(session.redo().error().text(), "nothing to undo");
    EXPECT_EQ(session.channel_count(), 1u);
    EXPECT_FALSE(session.modified);
}

TEST(SessionTest, UndoLevelsBoundTheHistory) {
    struct Case {
        const char* name;
        std::uint64_t levels;
        std::size_t kept_after_five;
    } cases[] = {
        {"zero still keeps one", 0, 1},
        {"three keep three", 3, 3},
        {"a file's huge value is held to the hundred", 1'000'000'000, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = Session::make(48000);
        session.document.prefs.undo_levels = row.levels;
        for (int i = 0; i < 5; ++i) session.push_undo("step " + std::to_string(i));
        EXPECT_EQ(session.undo_stack.size(), row.kept_after_five);
        EXPECT_EQ(session.undo_stack.back().label, "step 4");
        EXPECT_TRUE(session.modified);
    }
    Session session = Session::make(48000);
    session.document.prefs.undo_levels = 1'000'000'000;
    for (int i = 0; i < 150; ++i) session.push_undo("step");
    EXPECT_EQ(session.undo_stack.size(), Session::max_undo_levels);
}

TEST(SessionTest, UndoAndRedoMoveWholeDocumentsAndANewSnapshotEmptiesRedo) {
    Session session = Session::make(48000);
    session.push_undo("first");
    session.document.reference_pitch = 442.0;
    auto undone = session.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(*undone, "first");
    EXPECT_EQ(session.document.reference_pitch, 440.0);
    auto redone = session.redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(session.document.reference_pitch, 442.0);
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"first"});
    ASSERT_TRUE(session.undo());
    session.push_undo("second");
    EXPECT_EQ(session.redo().error().kind, CmdError::Kind::nothing_to_undo);
}

TEST(SessionTest, EditingMixKeepsItsPositionAcrossUndo) {
    Session session = Session::make(48000);
    session.push_undo("edit");
    session.render.editing_mix = 0.5f;
    session.document.prefs.editing_mix = 0.5f;
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document.prefs.editing_mix, 0.5f);
    EXPECT_EQ(session.render.editing_mix, 0.5f);
}

TEST(SessionTest, UndoAcrossARulesChangeReinstallsWithTheLayers) {
    Session session = Session::make(48000);
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"detect": {"naming": {"band_low_cents": 30}}})")));
    session.document.rules = 6;
    session.push_undo("upgrade");
    session.document.rules = 7;
    session.refresh_settings();
    EXPECT_EQ(session.installed_rules, 7u);
    EXPECT_EQ(session.detect.rhythm.tempo_min_events, 8u);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.installed_rules, 6u);
    EXPECT_EQ(session.detect.naming.band_low_cents, 30.0);
    // The older rule set has no rules-7 layer under the user's layer.
    EXPECT_EQ(session.detect.rhythm.tempo_min_events, 24u);
    EXPECT_EQ(session.installed_settings(), *Settings::effective(6, session.settings_layers));
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.installed_rules, 7u);
    EXPECT_EQ(session.installed_settings(), *Settings::effective(7, session.settings_layers));
}

TEST(SessionTest, RefusedLayerLeavesNoTrace) {
    Session session = Session::make(48000);
    const Settings before = session.installed_settings();
    auto pushed = session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"detect": {"bogus": 1}})"));
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().text().rfind("invalid arguments: settings: unknown field `bogus`", 0), 0u);
    EXPECT_TRUE(session.settings_layers.empty());
    EXPECT_EQ(session.installed_settings(), before);
}

TEST(SessionTest, InstalledRenderSectionFollowsTheDocumentsEditingMix) {
    Session session = Session::make(48000);
    session.document.prefs.editing_mix = -0.25f;
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"render": {}})")));
    EXPECT_EQ(session.render.editing_mix, -0.25f);
}

TEST(SessionTest, ReplaceKeepingSettingsCarriesTheLayersOver) {
    Session session = Session::make(48000);
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"detect": {"naming": {"band_low_cents": 30}}})")));
    session.push_undo("x");
    session.replace_keeping_settings(Session::make(44100));
    EXPECT_EQ(session.document.sample_rate, 44100u);
    EXPECT_EQ(session.settings_layers.size(), 1u);
    EXPECT_EQ(session.detect.naming.band_low_cents, 30.0);
    EXPECT_TRUE(session.undo_stack.empty());
}

TEST(SessionTest, ToleranceMoveShrinksMovesBeyondTheDeadZone) {
    EXPECT_EQ(tolerance_move(0.3, 0.25), 0.3);
    EXPECT_EQ(tolerance_move(-2.0, 0.25), -1.25);
    EXPECT_EQ(tolerance_move(7.5, 0.0), 7.5);
    EXPECT_EQ(tolerance_move(3.0, 1.0), 0.0);
    EXPECT_TRUE(std::signbit(tolerance_move(-3.0, 1.0)));
    EXPECT_TRUE(std::isnan(tolerance_move(std::nan(""), 0.5)));
}

}  // namespace

namespace {

// The session renders its document with its installed render settings and its own decoded
// audio: an unedited source plays as it is; a source without audio is left out; a range
// selects document samples.
TEST(SessionTest, RendersTheDocumentFromItsOwnAudio) {
    using zandrel_vocrest_model::AudioBuffer;
    Session session = Session::make(48000);
    zandrel_vocrest_model::Source source;
    source.id = 1;
    zandrel_vocrest_model::Source silent_source;
    silent_source.id = 2;
    session.document.sources = {source, silent_source};
    zandrel_vocrest_model::Track track;
    track.clips.push_back(zandrel_vocrest_model::Clip{1, 0, 0, 100});
    track.clips.push_back(zandrel_vocrest_model::Clip{2, 0, 0, 100});
    session.document.tracks = {track};
    std::vector<float> ramp(100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01f * static_cast<float>(i);
    session.audio[1] = std::make_shared<const AudioBuffer>(AudioBuffer::mono(48000, ramp));

    const AudioBuffer whole = session.render_document(std::nullopt, 0);
    ASSERT_EQ(whole.channels.size(), 1u);
    ASSERT_EQ(whole.frames(), 100u);
    EXPECT_EQ(whole.channels[0], ramp);
    const AudioBuffer part = session.render_document(zandrel_vocrest_model::SampleSpan{10, 20}, 2);
    ASSERT_EQ(part.channels.size(), 2u);
    ASSERT_EQ(part.frames(), 10u);
    EXPECT_EQ(part.channels[0][0], ramp[10]);
}

}  // namespace
