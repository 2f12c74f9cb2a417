/*
 * Pins down how a shortcut set ties action names to chords, finds the action for a chord, and
 * passes through a JSON file. The tests start either from the default set or from JSON text
 * written into a temporary folder; the loading tests compare the whole binding map, so an extra or
 * lost entry fails as well as a wrong chord. Two rules differ on purpose in the checks: `assign`
 * takes a chord away from its former action, while a loaded file may give one chord to two
 * actions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_commands/shortcut_set.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_commands::prefs {
namespace {

using Chords = std::vector<std::string>;

// Binary mode keeps the bytes as written, so the layout checks below see the real line ends. A
// file that cannot be opened gives an empty text, not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ShortcutSetTest, TheDefaultSetBindsTheTableAndResolvesChords) {
    const ShortcutSet set = ShortcutSet::make_default();
    EXPECT_EQ(set.name, "Zandrel - Vocrest");
    EXPECT_FALSE(set.edited);
    // Stops the test on a wrong size, since the next line reads the first entry. Together with the
    // 27 different names looked up below, the size shows that the default set holds no further
    // action.
    ASSERT_EQ(set.bindings.size(), 27u);
    // The map is ordered by action name, not by the order of the rows: `edit.copy` sorts ahead of
    // `edit.paste` and of the names that start with `file.`.
    EXPECT_EQ(set.bindings.begin()->first, "edit.copy");
    // Actions without a chord still have an entry with an empty list, as the last seven rows show.
    const std::pair<const char*, Chords> rows[] = {
        {"file.close", {"Ctrl+W"}},          {"file.new", {"Ctrl+N"}},        {"file.open", {"Ctrl+O"}},
        {"file.save", {"Ctrl+S"}},           {"file.save_as", {"Ctrl+Shift+S"}}, {"file.quit", {"Ctrl+Q"}},          {"edit.undo", {"Ctrl+Z"}},       {"edit.redo", {"Ctrl+Shift+Z"}},
        {"selection.all", {"Ctrl+A"}},       {"note.delete", {"Delete", "Backspace"}},
        {"edit.copy", {"Ctrl+C"}},           {"edit.paste", {"Ctrl+V"}},      {"tool:main", {"F1"}},
        {"tool:pitch", {"F2"}},              {"tool:formant", {"F3"}},        {"tool:amplitude", {"F4"}},
        {"tool:time", {"F5"}},               {"tool:note_separation", {"F6"}}, {"tool:scroll", {"F7"}},
        {"tool:zoom", {"F8"}},               {"tool:pitch_modulation", {}},   {"tool:pitch_drift", {}},
        {"tool:fade", {}},                   {"tool:sibilant_balance", {}},   {"tool:time_handle", {}},
        {"tool:attack_speed", {}},           {"tool:separation_type", {}},
    };
    for (const auto& [action, chords] : rows) {
        // Has to stop the test when the name is missing, because `at` on the next line would
        // throw.
        ASSERT_TRUE(set.bindings.contains(action)) << action;
        EXPECT_EQ(set.bindings.at(action), chords) << action;
        EXPECT_TRUE(is_known_action(action));
    }
    EXPECT_EQ(set.action_for("Ctrl+Shift+Z"), "edit.redo");
    // The second chord of `note.delete`, so the lookup has to go past the first chord of a list.
    EXPECT_EQ(set.action_for("Backspace"), "note.delete");
    EXPECT_EQ(set.action_for("F9"), std::nullopt);
    EXPECT_EQ(set.action_for("ctrl+z"), std::nullopt);   // chords compare with case
}

TEST(ShortcutSetTest, ASavedSetReadsBackEqualAndMarkedNotEdited) {
    zandrel_vocrest_testing::TempFolder folder{"zv-shortcuts"};
    const auto file = folder.path / "keys.json";
    ShortcutSet set = ShortcutSet::make_default();
    ASSERT_TRUE(set.save(file));
    // Equality takes in the name, the edited flag and the bindings; the flag is false on both
    // sides here.
    EXPECT_EQ(*ShortcutSet::load(file), set);
    const std::string text = read_text(file);
    // Fixes the order of the members and the indentation of two spaces, so a change of the
    // writer's layout shows up here even when the file would still load.
    EXPECT_TRUE(text.starts_with("{\n  \"name\": \"Zandrel - Vocrest\",\n  \"edited\": false,\n  \"bindings\": {\n"))
        << text;
    // An empty list stays on one line, while a filled one, checked next, puts each chord on its
    // own line.
    EXPECT_NE(text.find("\"tool:fade\": []"), std::string::npos);
    EXPECT_NE(text.find("\"note.delete\": [\n      \"Delete\",\n      \"Backspace\"\n    ]"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));

    // From here the set is marked edited in memory. The copy read back after the save is not,
    // though it carries the new chord.
    set.assign("tool:fade", "F9");
    ASSERT_TRUE(set.save(file));
    EXPECT_TRUE(set.edited);   // the caller clears it
    const auto loaded = ShortcutSet::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->edited);
    EXPECT_EQ(loaded->bindings.at("tool:fade"), Chords{"F9"});
    EXPECT_FALSE(set.save(folder.path / "missing" / "keys.json"));   // folders are not made
}

TEST(ShortcutSetTest, LoadingKeepsOnlyTheEditorsActions) {
    zandrel_vocrest_testing::TempFolder folder{"zv-shortcuts"};
    const auto file = folder.path / "keys.json";
    struct Case {
        const char* text;
        std::optional<std::map<std::string, Chords>> bindings;   // none: nothing is read
    };
    // The first four load: unknown actions and the extra member are dropped, members may come in
    // any order, an array gives name, flag and bindings by position, and of two entries for one
    // action the last wins (`F2`, not `F1`). The others are refused as a whole, among them a
    // missing or doubled `edited`, a number in place of a chord list, and text after the closing
    // brace.
    const Case cases[] = {
        // A binding of a command that is no action of the editor is dropped.
        {R"({"name": "n", "edited": true, "bindings": {"file.revert": ["Ctrl+S"], "project.delete": ["F9"], "edit.undo": ["Ctrl+Y"]}})",
         std::map<std::string, Chords>{{"edit.undo", {"Ctrl+Y"}}}},
        {R"({"bindings": {"tool:pitch": ["F2"], "tool:main": ["F2"]}, "extra": 1, "edited": false, "name": "n"})",
         std::map<std::string, Chords>{{"tool:main", {"F2"}}, {"tool:pitch", {"F2"}}}},
        {R"(["n", false, {"edit.redo": ["F4"]}])", std::map<std::string, Chords>{{"edit.redo", {"F4"}}}},
        {R"({"name": "n", "edited": false, "bindings": {"edit.undo": ["F1"], "edit.undo": ["F2"]}})",
         std::map<std::string, Chords>{{"edit.undo", {"F2"}}}},
        {R"({"name": "n", "bindings": {}})", std::nullopt},
        {R"({"name": "n", "edited": false, "bindings": {"edit.undo": 3}})", std::nullopt},
        {R"({"name": "n", "edited": false, "edited": false, "bindings": {}})", std::nullopt},
        {R"({"name": "n", "edited": false, "bindings": {}} x)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before `load` opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const auto loaded = ShortcutSet::load(file);
        // Once both sides agree, a loaded set implies expected bindings, so `*c.bindings` below is
        // never read empty.
        ASSERT_EQ(loaded.has_value(), c.bindings.has_value()) << c.text;
        if (loaded) {
            EXPECT_EQ(loaded->bindings, *c.bindings) << c.text;
        }
    }
    EXPECT_EQ(ShortcutSet::load(folder.path / "none.json").error().text(),
              (folder.path / "none.json").string() + ": No such file or directory");
    // The reason names the file; a device is refused unread (it never ended before).
    std::ofstream(file, std::ios::binary | std::ios::trunc) << cases[5].text;
    // `rfind` with position 0 can match only at the start, so this checks the prefix and leaves
    // the wording of the reason open. The text used is the one that binds `edit.undo` to 3.
    EXPECT_EQ(ShortcutSet::load(file).error().text().rfind(file.string() + ": ", 0), 0u);
    EXPECT_EQ(ShortcutSet::load("/dev/zero").error().text(), "/dev/zero: not a regular file");
    // Where two actions share a chord, the first name in byte order wins.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << cases[1].text;
    // The file lists `tool:pitch` first, so a result of `tool:main` shows that the order in the
    // file does not count.
    EXPECT_EQ(ShortcutSet::load(file)->action_for("F2"), "tool:main");
}

// The filter also applies to a set nested in the preferences, and the rest of that file still
// loads. `Ctrl+S` then finds no action at all: the loaded bindings stand alone and are not filled
// up from the default set, where the chord belongs to `file.save`.
TEST(ShortcutSetTest, ThePreferencesFileLosesBindingsOfOtherCommands) {
    zandrel_vocrest_testing::TempFolder folder{"zv-shortcuts"};
    const auto file = folder.path / "preferences.json";
    std::ofstream(file) << R"({"theme": "light", "shortcuts": {"name": "n", "edited": false,
        "bindings": {"file.revert": ["Ctrl+S"], "edit.undo": ["Ctrl+Z"]}}})";
    const Preferences prefs = Preferences::load(file);
    EXPECT_EQ(prefs.theme, "light");
    EXPECT_EQ(prefs.shortcuts.bindings, (std::map<std::string, Chords>{{"edit.undo", {"Ctrl+Z"}}}));
    EXPECT_EQ(prefs.shortcuts.action_for("Ctrl+S"), std::nullopt);
}

TEST(ShortcutSetTest, AssignMovesAChordAndRemoveUnbindsIt) {
    ShortcutSet set = ShortcutSet::make_default();
    // `Ctrl+Z` belongs to `edit.undo` at this point; assigning it elsewhere takes it from there
    // and appends it behind `F2`.
    set.assign("tool:pitch", "Ctrl+Z");
    EXPECT_TRUE(set.edited);
    EXPECT_EQ(set.bindings.at("edit.undo"), Chords{});   // emptied, still there
    EXPECT_EQ(set.bindings.at("tool:pitch"), (Chords{"F2", "Ctrl+Z"}));
    set.assign("tool:pitch", "F2");   // again: moves to the end
    EXPECT_EQ(set.bindings.at("tool:pitch"), (Chords{"Ctrl+Z", "F2"}));
    // A name the set does not hold yet gets a new entry.
    set.assign("custom", "F12");
    EXPECT_EQ(set.bindings.at("custom"), Chords{"F12"});

    ShortcutSet fresh = ShortcutSet::make_default();
    // `F1` is bound, but to `tool:main`. `remove` goes by the action and the chord together, so
    // that binding stays.
    fresh.remove("nothing.here", "F1");
    EXPECT_EQ(fresh, ShortcutSet::make_default());   // not even marked edited
    // With an action the set holds, the set is marked edited even though `F9` was not in its list
    // and the list stays the same.
    fresh.remove("tool:main", "F9");
    EXPECT_TRUE(fresh.edited);
    EXPECT_EQ(fresh.bindings.at("tool:main"), Chords{"F1"});
    fresh.remove("note.delete", "Delete");
    EXPECT_EQ(fresh.bindings.at("note.delete"), Chords{"Backspace"});
}

}  // namespace
}  // namespace zandrel_vocrest_commands::prefs
