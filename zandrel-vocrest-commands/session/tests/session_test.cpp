/*
 * Checks that a session's history, settings and editing mix stay consistent through undo, redo,
 * refused changes and replacement. The tests mostly act on the session's public members directly
 * and then call the method under test, so the order of assignment and snapshot matters: a value
 * set before push_undo belongs to the snapshot, one set after it belongs to the change. Expected
 * settings are compared with what Settings builds for the same rules and layers.
 */
#include "zandrel_vocrest_commands/session.h"

#include <gtest/gtest.h>

#include "zandrel_vocrest_commands/tuning_settings.h"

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
    EXPECT_EQ(session.redo().error().text(), "nothing to redo");
    EXPECT_EQ(session.channel_count(), 1u);
    EXPECT_FALSE(session.modified);
}

// With three levels and pushes of steps 0 to 4, steps 2, 3 and 4 remain. The huge value keeps all
// five here only because five is below the cap.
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
    // More pushes than the cap allows, so the clamp in undo_limit decides the size and not the
    // number of pushes.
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
    // This undo leaves one entry to redo, which the next snapshot has to clear; without it the
    // last check would pass trivially.
    ASSERT_TRUE(session.undo());
    session.push_undo("second");
    EXPECT_EQ(session.redo().error().kind, CmdError::Kind::nothing_to_redo);
}

// The two halves of a snapshot for a change that may fail: a cancelled one leaves no trace
// (document, redo history and modified flag as before), a kept one trims by the limit that
// held when it was taken.
TEST(SessionTest, APendingSnapshotIsKeptOrPutBack) {
    Session session = Session::make(48000);
    session.push_undo("first");
    // Leaves "first" on the redo stack, so that the cancel below has something to bring back.
    ASSERT_TRUE(session.undo());
    // Cleared by hand, because push_undo set the flag and the cancel must be seen to return it to
    // false.
    session.modified = false;

    PendingUndo failing = session.begin_undo("failing");
    EXPECT_TRUE(session.redo_stack.empty());
    EXPECT_TRUE(session.modified);
    session.document.reference_pitch = 430.0;
    session.cancel_undo(std::move(failing));
    EXPECT_EQ(session.document.reference_pitch, 440.0);
    EXPECT_TRUE(session.undo_stack.empty());
    EXPECT_EQ(session.redo_stack.size(), 1u);
    EXPECT_FALSE(session.modified);

    session.document.prefs.undo_levels = 1;
    session.push_undo("a");
    // The stack briefly holds "a" and "b", one over the limit of 1 recorded here. Committing drops
    // "a"; a limit read at commit time would be 100 and keep both.
    PendingUndo growing = session.begin_undo("b");
    session.document.prefs.undo_levels = 100;   // the change raises the limit: the old one holds
    session.commit_undo(std::move(growing));
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"b"});
    EXPECT_TRUE(session.redo_stack.empty());
}

// A job's handle keeps the settings it was given while the session's own change in place.
TEST(SessionTest, SharedSettingsStayAsTheyWereHandedOut) {
    Session session = Session::make(48000);
    // A second owner of the record, which makes the write below go to a copy.
    const auto handed = session.shared_settings();
    session.settings_mut().detect.naming.band_low_cents = 12.0;
    EXPECT_EQ(session.settings().detect.naming.band_low_cents, 12.0);
    EXPECT_EQ(*handed, Settings::for_rules(7));
    // Copying a session shares the settings record until one of the two writes to it.
    Session copy = session;
    copy.settings_mut().detect.naming.band_low_cents = 13.0;
    EXPECT_EQ(session.settings().detect.naming.band_low_cents, 12.0);
}

// The snapshot holds the mix from before the change, yet undo keeps 0.5, as the entry is not
// marked as a step of the mix.
TEST(SessionTest, EditingMixKeepsItsPositionAcrossUndo) {
    Session session = Session::make(48000);
    session.push_undo("edit");
    session.set_editing_mix(0.5f);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document.prefs.editing_mix, 0.5f);
    EXPECT_EQ(session.settings().render.editing_mix, 0.5f);
}

// A step of the editing mix itself puts its mix back, in the document and in the render section.
TEST(SessionTest, AnEditingMixStepPutsItsMixBackAcrossUndoAndRedo) {
    Session session = Session::make(48000);
    session.push_undo("options.set_editing_mix");
    // The flag is set on the stored entry after the push, since push_undo creates entries with it
    // off. Undo hands it on to the redo entry, which is why redo brings 0.5 back.
    session.undo_stack.back().restores_editing_mix = true;
    session.set_editing_mix(0.5f);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document.prefs.editing_mix, 0.0f);
    EXPECT_EQ(session.settings().render.editing_mix, 0.0f);
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.document.prefs.editing_mix, 0.5f);
    EXPECT_EQ(session.settings().render.editing_mix, 0.5f);
}

TEST(SessionTest, UndoAcrossARulesChangeReinstallsWithTheLayers) {
    Session session = Session::make(48000);
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"detect": {"naming": {"band_low_cents": 30}}})")));
    // Set before the snapshot, so the stored document carries rules 6 while the installed settings
    // are still those of rules 7.
    session.document.rules = 6;
    session.push_undo("upgrade");
    session.document.rules = 7;
    // Returns at once, as the installed settings already match rules 7. The undo below is what
    // forces a rebuild.
    session.refresh_settings();
    EXPECT_EQ(session.installed_rules, 7u);
    EXPECT_EQ(session.settings().detect.rhythm.tempo_min_events, 8u);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.installed_rules, 6u);
    EXPECT_EQ(session.settings().detect.naming.band_low_cents, 30.0);
    // The older rule set has no rules-7 layer under the user's layer.
    EXPECT_EQ(session.settings().detect.rhythm.tempo_min_events, 24u);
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
    // rfind from position 0 tests for a prefix, leaving the rest of the reader's message open.
    EXPECT_EQ(pushed.error().text().rfind("invalid arguments: settings: unknown field `bogus`", 0), 0u);
    EXPECT_TRUE(session.settings_layers.empty());
    EXPECT_EQ(session.installed_settings(), before);
}

TEST(SessionTest, InstalledRenderSectionFollowsTheDocumentsEditingMix) {
    Session session = Session::make(48000);
    // Written straight to the document, past set_editing_mix, so the render section can take the
    // value only when settings are installed. The layer itself brings no mix.
    session.document.prefs.editing_mix = -0.25f;
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"render": {}})")));
    EXPECT_EQ(session.settings().render.editing_mix, -0.25f);
}

TEST(SessionTest, ReplaceKeepingSettingsCarriesTheLayersOver) {
    Session session = Session::make(48000);
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"detect": {"naming": {"band_low_cents": 30}}})")));
    session.push_undo("x");
    // The new session comes without layers, so a band of 30 shows that the old layer was merged
    // again and not merely stored. The history goes with the old document.
    session.replace_keeping_settings(Session::make(44100));
    EXPECT_EQ(session.document.sample_rate, 44100u);
    EXPECT_EQ(session.settings_layers.size(), 1u);
    EXPECT_EQ(session.settings().detect.naming.band_low_cents, 30.0);
    EXPECT_TRUE(session.undo_stack.empty());
}

}  // namespace
