// The settings commands through `execute`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"

namespace {

using namespace fixtures;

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
    const Value first = run(session, "settings.set", R"({"path": "detect..naming.band_low_cents", "value": 40})");
    EXPECT_EQ(first["path"].as_string(), "detect..naming.band_low_cents");
    run(session, "settings.set", R"(["detect.naming.band_low_cents", 42.5])");
    EXPECT_EQ(session.settings_layers.size(), 2u);
    EXPECT_EQ(session.detect.naming.band_low_cents, 42.5);
    EXPECT_EQ(text(run(session, "settings.diff")), R"({"diff":{"detect":{"naming":{"band_low_cents":42.5}}},"rules":7})");

    EXPECT_EQ(text(run(session, "settings.set", R"({"path": "...", "value": 1})")),
              R"("error: invalid arguments: settings: an empty path")");
    const Value refused = run(session, "settings.set", R"({"path": "detect.naming.bogus", "value": 1})");
    EXPECT_NE(text(refused).find("unknown field `bogus`"), std::string::npos);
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
    const auto folder = std::filesystem::temp_directory_path() / ("zv-settings-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "good.json") << R"({"macros": {"rhythm_anchor": "vowel"}})";
    std::ofstream(folder / "list.json") << "[1, 2]";
    const Value loaded = registry::execute(session, "settings.load", Value::object({{"path", (folder / "good.json").string()}})).value();
    EXPECT_EQ(loaded["path"].as_string(), (folder / "good.json").string());
    EXPECT_EQ(session.macros.rhythm_anchor, tuning_settings::QuantizeAnchor::vowel);
    auto refused = registry::execute(session, "settings.load", Value::object({{"path", (folder / "list.json").string()}}));
    EXPECT_EQ(refused.error().text(),
              "invalid arguments: settings file " + (folder / "list.json").string() + ": the file must hold a JSON object");
    EXPECT_EQ(session.settings_layers.size(), 1u);
    std::filesystem::remove_all(folder);
}

}  // namespace
