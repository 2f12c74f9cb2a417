// The settings commands through `execute`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;

// With no layers installed the diff is empty, and a reset changes nothing, so the hash it returns
// equals the one the dump gave before it.
TEST(SettingsCommandsTest, DumpDiffAndResetOnANewSession) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "settings.diff")), R"({"diff":{},"rules":7})");
    const Value dump = run(session, "settings.dump");
    EXPECT_EQ(dump["rules"].as_u64(), 7u);
    EXPECT_EQ(dump["settings"].size(), 4u);
    EXPECT_EQ(text(run(session, "settings.reset")), text(Value::object({{"hash", dump["hash"]}})));
}

TEST(SettingsCommandsTest, SetAddsOneLayerPerCallAndRefusesUnknownMembers) {
    Session session = Session::make(48000);
    // Empty path segments are skipped, so the doubled dot still reaches
    // `detect.naming.band_low_cents`, while the reply echoes the path as it was typed.
    const Value first = run(session, "settings.set", R"({"path": "detect..naming.band_low_cents", "value": 40})");
    EXPECT_EQ(first["path"].as_string(), "detect..naming.band_low_cents");
    // Arguments may also come as a positional list. This call adds a second layer over the first,
    // and the later one wins: 42.5 hides 40, and the diff shows the final value once.
    run(session, "settings.set", R"(["detect.naming.band_low_cents", 42.5])");
    EXPECT_EQ(session.settings_layers.size(), 2u);
    EXPECT_EQ(session.settings().detect.naming.band_low_cents, 42.5);
    EXPECT_EQ(text(run(session, "settings.diff")), R"({"diff":{"detect":{"naming":{"band_low_cents":42.5}}},"rules":7})");

    // Three dots hold nothing but empty segments, which leaves no path at all.
    EXPECT_EQ(text(run(session, "settings.set", R"({"path": "...", "value": 1})")),
              R"("error: invalid arguments: settings: an empty path")");
    const Value refused = run(session, "settings.set", R"({"path": "detect.naming.bogus", "value": 1})");
    EXPECT_NE(text(refused).find("unknown field `bogus`"), std::string::npos);
    // Neither refusal added a layer; a refused value that stayed in the stack would be laid over
    // the settings at each later rebuild.
    EXPECT_EQ(session.settings_layers.size(), 2u);
    EXPECT_EQ(text(run(session, "settings.set", R"({"path": "x", "value": 1})")),
              R"("error: invalid arguments: settings: unknown field `x`, expected one of `detect`, `macros`, `render`, `harmony`")");

    // Not undoable: undo finds nothing, and reset drops both layers.
    EXPECT_EQ(text(run(session, "edit.undo")), R"("error: nothing to undo")");
    run(session, "settings.reset");
    EXPECT_TRUE(session.settings_layers.empty());
    EXPECT_EQ(text(run(session, "settings.diff")), R"({"diff":{},"rules":7})");
}

TEST(SettingsCommandsTest, LoadLaysAFileOverTheSettings) {
    Session session = Session::make(48000);
    const zandrel_vocrest_testing::TempFolder scratch("zv-settings-load");
    const auto folder = scratch.path;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before `settings.load` reads it.
    std::ofstream(folder / "good.json") << R"({"macros": {"rhythm_anchor": "vowel"}})";
    std::ofstream(folder / "list.json") << "[1, 2]";
    const Value loaded = registry::execute(session, "settings.load", Value::object({{"path", (folder / "good.json").string()}})).value();
    EXPECT_EQ(loaded["path"].as_string(), (folder / "good.json").string());
    // The file names a single member, so a partial object is enough to load.
    EXPECT_EQ(session.settings().macros.rhythm_anchor, tuning_settings::QuantizeAnchor::vowel);
    auto refused = registry::execute(session, "settings.load", Value::object({{"path", (folder / "list.json").string()}}));
    EXPECT_EQ(refused.error().text(),
              "invalid arguments: settings file " + (folder / "list.json").string() + ": the file must hold a JSON object");
    // Only the good file became a layer.
    EXPECT_EQ(session.settings_layers.size(), 1u);

    // A file the settings do not read back names itself and the record's fault, and installs
    // nothing.
    struct Case {
        const char* name;
        const char* text;
        // The fault is the beginning of the message, not all of it: the list of expected fields
        // may go on after the first name. The last row's number is 2^32, one more than a u32 can
        // hold.
        const char* fault;
    } cases[] = {
        {"unknown key", R"({"detect": {"rhythm": {"grid": 8}}})", "unknown field `grid`, expected one of `min_interval_seconds`"},
        {"wrong type", R"({"render": {"gain": {"pause_return": 1}}})", "invalid type: integer `1`, expected a boolean"},
        {"out of range", R"({"detect": {"rhythm": {"grid_denominator": 4294967296}}})",
         "invalid value: integer `4294967296`, expected u32"},
    };
    // Taken after the good file was loaded, so each refused row must keep that file's layer as
    // well as add none of its own.
    const Settings before = session.installed_settings();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = (folder / "refused.json").string();
        // Opening the stream truncates the file, so each row replaces the text of the one before
        // under the same path.
        std::ofstream(path) << row.text;
        auto failed = registry::execute(session, "settings.load", Value::object({{"path", path}}));
        // Stops the test if the load succeeded, because the lines below read the error, which
        // exists only on failure.
        ASSERT_FALSE(failed);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(failed.error().text().rfind("invalid arguments: settings file " + path + ": " + row.fault, 0), 0u)
            << failed.error().text();
        EXPECT_EQ(session.settings_layers.size(), 1u);
        EXPECT_EQ(session.installed_settings(), before);
    }
    std::filesystem::remove_all(folder);
}

TEST(SettingsCommandsTest, DiffAndResetCompareWithTheDefaultsOfTheDocumentsRuleSet) {
    Session session = Session::make(48000);
    session.document.rules = 6;
    // The rule set was written straight into the document, past any command, so the installed
    // settings must be rebuilt by hand before they are compared.
    session.refresh_settings();
    EXPECT_EQ(session.installed_settings(), Settings::for_rules(6));
    EXPECT_EQ(text(run(session, "settings.diff")), R"({"diff":{},"rules":6})");
    run(session, "settings.set", R"({"path": "detect.rhythm.tempo_min_events", "value": 8})");
    EXPECT_EQ(text(run(session, "settings.diff")), R"({"diff":{"detect":{"rhythm":{"tempo_min_events":8}}},"rules":6})");
    // Reset goes back to the defaults of rule set 6, not to those of rule set 7 that a new session
    // reports.
    const Value reset = run(session, "settings.reset");
    EXPECT_EQ(session.installed_settings(), Settings::for_rules(6));
    EXPECT_EQ(reset["hash"].as_string(), Settings::for_rules(6).hash());
}

}  // namespace
