/*
 * Exercises the preferences record against real files in a temporary folder: saving and reading
 * back, falling back to defaults, replacing links, keeping unreadable files aside, finding the
 * path and queuing the commands. Expected results are mostly whole records, compared with `==`, so
 * an unexpected change in another field shows as well. Some tests alter the environment or the
 * file-size limit, which belong to the whole process, so they must not share it with tests running
 * at the same time. The last test checks the built-in shortcut set.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_commands::prefs {
namespace {
namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
struct TempFolder : zandrel_vocrest_testing::TempFolder {
    TempFolder() : zandrel_vocrest_testing::TempFolder("zv-prefs") {}
};

// A missing file reads as an empty string, just like an empty one. Binary mode keeps the bytes as
// they are on disk.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the content of an existing file but creates no folders.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Each field differs from its default, so one that is not written or not read back comes out as
// the default and breaks the comparison. A new field needs a changed value here too.
Preferences changed_everywhere() {
    Preferences p;
    p.language = "klingon";
    p.pitch_labels = "german";
    p.chord_spelling = "names";
    // 12.25 is exact in binary, so the comparison after the round trip does not depend on
    // rounding.
    p.contrast = 12.25f;
    p.default_tuning_hz = 432.5;
    p.undo_levels = 77;
    p.show_tooltips = false;
    p.detect_after_transfer = true;
    p.audio_host = "ALSA";
    // The quotes have to be escaped in the JSON text, and the next value carries a character
    // outside ASCII.
    p.audio_device = "out \"1\"";
    p.input_device = "in ü";
    p.sample_rate = 96000;
    p.buffer_size = 128;
    p.ignore_buffer_underruns = true;
    p.recording_format = "aiff";
    p.check_updates_at_launch = true;
    p.send_usage_statistics = false;
    p.shortcuts.name = "mine";
    // The flag survives here because the preferences write the set as it stands; only
    // `ShortcutSet::save` clears it.
    p.shortcuts.edited = true;
    // This has to be an action of the table, since reading the file drops unknown ones.
    p.shortcuts.bindings["edit.undo"] = {"Ctrl+Y", "F9"};
    p.recent_files = {"/a/b.zandrel-vocrest", "/c.zandrel-vocrest"};
    p.recent_files_max = 3;
    // The outer spaces show that text is not trimmed on the way.
    p.external_scales_folder = " /scales ";
    p.theme = "light";
    return p;
}

TEST(PreferencesTest, EveryKeyRoundTripsInDeclarationOrder) {
    TempFolder folder;
    // Neither "deep" nor "er" exists yet, so the save has to create both.
    const fs::path file = folder.path / "deep" / "er" / "preferences.json";
    const Preferences p = changed_everywhere();
    ASSERT_TRUE(p.save(file).has_value());
    EXPECT_EQ(Preferences::load(file), p);
    const auto keys = zandrel_vocrest_json::record_keys<Preferences>();
    ASSERT_EQ(keys.size(), 22u);
    const std::string text = read_text(file);
    std::size_t at = 0;
    for (auto key : keys) {
        SCOPED_TRACE(std::string(key));
        // The line break and exactly two spaces match keys of the outer object only; keys inside
        // "shortcuts" are indented further. The first match is at index 1, right after the opening
        // brace, which is why `at` can start at 0.
        const std::size_t found = text.find("\n  \"" + std::string(key) + "\": ");
        ASSERT_NE(found, std::string::npos);
        EXPECT_GT(found, at);
        at = found;
    }
    // The text ends with the brace, without a final line break.
    EXPECT_EQ(text.back(), '}');
    // The defaults: an empty list is "[]", floats keep ".0".
    const std::string defaults = Preferences{}.to_text();
    EXPECT_NE(defaults.find("\"recent_files\": []"), std::string::npos);
    EXPECT_NE(defaults.find("\"contrast\": 50.0"), std::string::npos);
    EXPECT_NE(defaults.find("\"default_tuning_hz\": 440.0"), std::string::npos);
    EXPECT_EQ(Preferences::load(folder.path / "missing.json"), Preferences{});
}

struct ReadCase {
    const char* name;
    const char* text;
    bool loads;   // false: the whole file gives the defaults
};

TEST(PreferencesTest, TheReaderIsLenientAboutPresenceAndStrictAboutValues) {
    // Most texts carry the theme "light", which is not the default, so the theme alone tells
    // whether the record or the defaults came back. 4294967296 is 2^32, one more than a 32-bit
    // unsigned number holds.
    const ReadCase cases[] = {
        {"only the theme", R"({"theme": "light"})", true},
        {"an unknown key is skipped", R"({"theme": "light", "from_a_newer_version": [1, {"x": null}]})", true},
        {"the array form of the shortcut set", R"({"theme": "light", "shortcuts": ["s", false, {}]})", true},
        {"a negative unsigned", R"({"theme": "light", "undo_levels": -1})", false},
        {"a fraction for an unsigned", R"({"theme": "light", "sample_rate": 44100.5})", false},
        {"too large for 32 bits", R"({"theme": "light", "sample_rate": 4294967296})", false},
        {"a string for a number", R"({"theme": "light", "contrast": "50"})", false},
        {"a number for a string", R"({"theme": 1})", false},
        {"null for a float", R"({"theme": "light", "contrast": null})", false},
        {"null for a string", R"({"theme": "light", "audio_host": null})", false},
        {"a duplicated key", R"({"theme": "light", "theme": "light"})", false},
        {"trailing text", R"({"theme": "light"} x)", false},
        {"malformed", R"({"theme": "light",)", false},
        {"empty", "", false},
        {"a shortcut set without its name", R"({"theme": "light", "shortcuts": {"edited": false, "bindings": {}}})", false},
    };
    TempFolder folder;
    const fs::path file = folder.path / "preferences.json";
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(file, c.text);
        const Preferences p = Preferences::load(file);
        // In most refused texts the good theme stands before the bad value, so "dark" proves that
        // nothing read ahead of the error is kept.
        EXPECT_EQ(p.theme, c.loads ? "light" : "dark");
        // Holds in both outcomes: no accepted text sets this key, and a refused one gives the
        // default.
        EXPECT_EQ(p.undo_levels, 25u);
        if (!c.loads) {
            Preferences defaults;
            defaults.send_usage_statistics = false;   // consent fails closed
            EXPECT_EQ(p, defaults);
        }
    }
}

TEST(PreferencesTest, AFileThatCannotBeUsedIsNamedAndWithholdsConsent) {
    TempFolder folder;
    const fs::path comma = folder.path / "comma.json";
    // The comma before the brace spoils the whole file, so the 7 is lost and `undo_levels` comes
    // back as 25.
    write_text(comma, R"({"send_usage_statistics": false, "undo_levels": 7,})");
    const fs::path negative = folder.path / "negative.json";
    write_text(negative, R"({"undo_levels": -1})");
    const fs::path huge = folder.path / "huge.json";
    write_text(huge, "{}");
    // The limit is 4194304 bytes and the file becomes one byte longer. The expected message names
    // the size, not the zero bytes that now follow the braces.
    fs::resize_file(huge, preferences_file_limit + 1);
    const fs::path target = folder.path / "target.json";
    // The target is a valid record, so it is the link itself that gets refused.
    write_text(target, "{}");
    const fs::path link = folder.path / "link.json";
    fs::create_symlink(target, link);
    struct Case {
        fs::path path;
        std::string problem_start;
    };
    // /dev/zero never reaches an end, so it has to be refused by its type and not by reading it.
    const Case cases[] = {
        {comma, comma.string() + ": "},
        {negative, negative.string() + ": "},
        {huge, huge.string() + ": larger than the limit of 4 MiB"},
        {link, link.string() + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const LoadedPreferences loaded = Preferences::read(c.path);
        ASSERT_TRUE(loaded.problem);
        // `rfind` with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(loaded.problem->rfind(c.problem_start, 0), 0u) << *loaded.problem;
        EXPECT_FALSE(loaded.prefs.send_usage_statistics);
        Preferences expected;
        expected.send_usage_statistics = false;
        EXPECT_EQ(loaded.prefs, expected);
    }
    // A missing file is the normal first start: no problem is reported, and
    // `send_usage_statistics` keeps its default of true.
    const LoadedPreferences missing = Preferences::read(folder.path / "missing.json");
    EXPECT_FALSE(missing.problem);
    EXPECT_EQ(missing.prefs, Preferences{});
}

TEST(PreferencesTest, SavesReplaceALinkAndKeepAnUnreadableFileAside) {
    TempFolder folder;
    const fs::path target = folder.path / "someone-elses.txt";
    write_text(target, "keep me");
    const fs::path file = folder.path / "preferences.json";
    fs::create_symlink(target, file);
    Preferences p;
    p.theme = "light";
    ASSERT_TRUE(p.save(file));
    // Had the save followed the link, this unrelated file would now hold the preferences.
    EXPECT_EQ(read_text(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(Preferences::load(file).theme, "light");

    const std::string broken = R"({"theme": "light", "undo_levels": 7,)";
    write_text(file, broken);
    ASSERT_TRUE(p.save_over_unreadable(file));
    EXPECT_EQ(read_text(folder.path / "preferences.json.bad"), broken);
    // The broken text was moved away first, so the path now holds a readable record again.
    EXPECT_EQ(Preferences::load(file), p);

    // Later unreadable files keep the earlier ones, newest first, up to the last generation.
    for (int i = 1; i <= 5; ++i) {
        // Each round spoils the good file that the previous save left. After round 3 the
        // unnumbered text sits in ".bad.3"; round 4 drops it and round 5 drops number 1, leaving
        // 5, 4, 3 and 2.
        write_text(file, broken + std::to_string(i));
        ASSERT_TRUE(p.save_over_unreadable(file));
    }
    EXPECT_EQ(read_text(folder.path / "preferences.json.bad"), broken + "5");
    EXPECT_EQ(read_text(folder.path / "preferences.json.bad.1"), broken + "4");
    EXPECT_EQ(read_text(folder.path / "preferences.json.bad.3"), broken + "2");
    EXPECT_FALSE(fs::exists(folder.path / "preferences.json.bad.4"));
    EXPECT_EQ(Preferences::load(file), p);
}

TEST(PreferencesTest, AnInterruptedSaveLeavesThePreviousFileIntact) {
    TempFolder folder;
    const fs::path file = folder.path / "preferences.json";
    Preferences before;
    before.theme = "light";
    ASSERT_TRUE(before.save(file).has_value());
    const std::string previous = read_text(file);

    // A file-size limit below the new text stops the write half way, as a full disk would.
    zandrel_vocrest_model::atomic_write::ignore_file_size_signal();
    // The signal has to be ignored before the limit is lowered, because by default going over the
    // limit ends the process instead of failing the write.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Preferences after = changed_everywhere();
    // Each path has at least 29 characters, so the fifty add more than 1400 bytes, well over the
    // limit of 512.
    for (int i = 0; i < 50; ++i) after.recent_files.push_back("/a/rather/long/project/path/" + std::to_string(i));
    const auto result = after.save(file);
    // The limit goes back before the result is checked, so a failed check cannot leave it in force
    // for later tests.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(read_text(file), previous);
    EXPECT_EQ(Preferences::load(file).theme, "light");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path)) ++entries;
    EXPECT_EQ(entries, 1u);   // no temporary file left behind
}

TEST(PreferencesTest, StoreThemeCreatesDefaultsButNeverOverwritesAnUnreadableFile) {
    TempFolder folder;
    const fs::path missing = folder.path / "new" / "preferences.json";
    ASSERT_TRUE(Preferences::store_theme(missing, "light").has_value());
    // A missing file counts as plain defaults, so the new file also has `send_usage_statistics`
    // on, unlike a record that stands in for an unreadable file.
    Preferences expected;
    expected.theme = "light";
    EXPECT_EQ(Preferences::load(missing), expected);

    const fs::path broken = folder.path / "broken.json";
    const std::string text = R"({"theme": "dark", "undo_levels": 7,)";
    write_text(broken, text);
    const auto result = Preferences::store_theme(broken, "light");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().text().find("broken.json"), std::string::npos);
    // The bytes are unchanged, so the user can still repair the file by hand.
    EXPECT_EQ(read_text(broken), text);

    // With a readable file at the same path, only the theme changes and the 7 survives.
    Preferences kept;
    kept.undo_levels = 7;
    ASSERT_TRUE(kept.save(broken).has_value());
    ASSERT_TRUE(Preferences::store_theme(broken, "light").has_value());
    EXPECT_EQ(Preferences::load(broken).undo_levels, 7u);
    EXPECT_EQ(Preferences::load(broken).theme, "light");
}

TEST(PreferencesTest, ThePathCopiesTheFormerFileOnce) {
    TempFolder folder;
    const char* old_prefs = std::getenv("ZANDREL_VOCREST_PREFS");
    const std::string saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::unsetenv("ZANDREL_VOCREST_PREFS");
    ::setenv("HOME", folder.path.c_str(), 1);
    const fs::path support = folder.path / "Library" / "Application Support";
    // Only the former folder is made here; the current one has to be created by the lookup.
    fs::create_directories(support / "Melvark");
    write_text(support / "Melvark" / "preferences.json", R"({"theme": "light"})");
    const fs::path path = Preferences::path();
    EXPECT_EQ(path, support / "Zandrel - Vocrest" / "preferences.json");
    EXPECT_EQ(read_text(path), R"({"theme": "light"})");
    // The current file exists by now, so this later change to the former file must not reach it.
    write_text(support / "Melvark" / "preferences.json", R"({"theme": "changed"})");
    EXPECT_EQ(read_text(Preferences::path()), R"({"theme": "light"})");
    ::setenv("ZANDREL_VOCREST_PREFS", "/elsewhere/p.json", 1);
    // The variable wins over the home folder, and the path is returned although nothing exists
    // there.
    EXPECT_EQ(Preferences::path(), fs::path("/elsewhere/p.json"));
    ::setenv("HOME", saved_home.c_str(), 1);
    if (old_prefs != nullptr)
        ::setenv("ZANDREL_VOCREST_PREFS", old_prefs, 1);
    else
        ::unsetenv("ZANDREL_VOCREST_PREFS");
}

TEST(PreferencesTest, WithoutAHomeOrATemporaryFolderThePathLiesInTmp) {
    // Never in the working folder, whichever folder the program was started in.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"ZANDREL_VOCREST_PREFS", "HOME", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // The values are copied into strings, because a pointer from `getenv` may no longer hold
        // after the variable is changed.
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    // The folder is new, so "missing" inside it does not exist and the lookup of the temporary
    // folder fails.
    TempFolder folder;
    ::unsetenv("ZANDREL_VOCREST_PREFS");
    ::unsetenv("HOME");
    ::setenv("TMPDIR", (folder.path / "missing").c_str(), 1);
    const fs::path path = Preferences::path();
    // The variables are put back before the path is checked, so the environment is whole again
    // whatever the outcome.
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    EXPECT_EQ(path, fs::path("/tmp/Library/Application Support/Zandrel - Vocrest/preferences.json"));
}

TEST(PreferencesTest, ApplyClampsWhereTheValuesReachTheSession) {
    // The first two fields go into the record, the last two are what the queued commands must
    // carry.
    struct Case {
        std::uint64_t undo_levels;
        double hz;
        std::uint64_t levels;
        double applied_hz;
    };
    // 0 rises to 1 and 300 to 380, while 101 falls to 100 and 600 to 500. Values exactly on a
    // limit, such as 100 levels or 500 Hz, pass unchanged.
    const Case cases[] = {{25, 440.0, 25, 440.0}, {0, 300.0, 1, 380.0}, {101, 600.0, 100, 500.0},
                          {100, 432.0, 100, 432.0}, {1000000, 500.0, 100, 500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.undo_levels);
        Preferences p;
        p.undo_levels = c.undo_levels;
        p.default_tuning_hz = c.hz;
        const CommandQueue commands = p.apply();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0].name, "view.set_option");
        EXPECT_EQ(commands[0].args["name"].as_string(), "pitch_names");
        EXPECT_EQ(commands[0].args["value"].as_string(), "english");
        EXPECT_EQ(commands[1].name, "options.set_undo_levels");
        EXPECT_EQ(commands[1].args["levels"].as_u64(), c.levels);
        EXPECT_EQ(commands[2].name, "scale.set_default_reference_pitch");
        // Exact comparison is sound here, since the expected values are whole numbers that a
        // double holds exactly.
        EXPECT_EQ(commands[2].args["hz"].as_f64(), c.applied_hz);
    }
}

TEST(ShortcutSetTest, TheDefaultSetHasTheActionTable) {
    const ShortcutSet set = ShortcutSet::make_default();
    EXPECT_EQ(set.name, "Zandrel - Vocrest");
    EXPECT_FALSE(set.edited);
    // The bindings are a map, so the count would fall short if two rows shared a name.
    EXPECT_EQ(set.bindings.size(), 27u);
    EXPECT_EQ(set.bindings.at("note.delete"), (std::vector<std::string>{"Delete", "Backspace"}));
    // `at` throws when there is no entry, so this also shows that an action without chords is
    // still listed.
    EXPECT_TRUE(set.bindings.at("tool:fade").empty());
    // The map sorts by name; the table itself starts with "file.close".
    EXPECT_EQ(set.bindings.begin()->first, "edit.copy");
}

}  // namespace
}  // namespace zandrel_vocrest_commands::prefs
