/*
 * Checks the path rules by changing the process's real environment and comparing the results as
 * paths. Two tests save and restore the variables through a local class, and the table test sets
 * guards for each row. One test works on real files, because the copy from the former folder can
 * be seen only on disk; most of the others need none of the named folders to exist.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_testing/env_guard.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel_vocrest_commands;

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
public:
    // Records the values at construction, so it must be created before a test changes any of them.
    // Only the three names listed here are restored.
    Environment() {
        for (const char* name : {"ZANDREL_VOCREST_PREFS", "HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            // An unset variable is stored as no value, which keeps it apart from one set to the
            // empty string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A file that can't be opened gives an empty string, so a failed copy shows up as a content
// mismatch.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(UserPathsTest, OverrideThenHomeWithTheOneTimeCopyFromTheFormerFolder) {
    Environment environment;
    // This path need not exist: an override is returned as it is, and "Scales" is derived from its
    // parent by text alone.
    setenv("ZANDREL_VOCREST_PREFS", "/somewhere/else/prefs.json", 1);
    EXPECT_EQ(user_paths::preferences_path(), fs::path("/somewhere/else/prefs.json"));
    EXPECT_EQ(user_paths::scales_folder(), fs::path("/somewhere/else/Scales"));

    const zandrel_vocrest_testing::TempFolder scratch("zv_user_paths");
    const fs::path home = scratch.path / "home";
    const fs::path former = home / "Library/Application Support/Melvark/preferences.json";
    fs::create_directories(former.parent_path());
    // The stream is a temporary, so the file is closed and its content written by the end of the
    // statement, before `preferences_path` reads it.
    std::ofstream(former) << "{\"theme\": \"light\"}";
    // The override would end the lookup early, so it must be cleared before HOME can have any
    // effect.
    unsetenv("ZANDREL_VOCREST_PREFS");
    setenv("HOME", home.c_str(), 1);

    const fs::path current = home / "Library/Application Support/Zandrel - Vocrest/preferences.json";
    // This call does the copying; the content check after it relies on that.
    EXPECT_EQ(user_paths::preferences_path(), current);
    EXPECT_EQ(contents(current), "{\"theme\": \"light\"}");
    // With the former file changed, a second copy would be visible. The current file now exists,
    // so it must keep its first content.
    std::ofstream(former) << "changed";
    EXPECT_EQ(user_paths::preferences_path(), current);
    EXPECT_EQ(contents(current), "{\"theme\": \"light\"}");   // copied once only
    EXPECT_EQ(user_paths::scales_folder(), current.parent_path() / "Scales");
    fs::remove_all(home);
}

TEST(UserPathsTest, ScalesFolderWithoutAParentLiesInTheTemporaryFolder) {
    EXPECT_EQ(user_paths::scales_folder(std::nullopt), fs::temp_directory_path() / "Scales");
    // A bare file name has no parent folder, so it is treated like no preferences path at all.
    EXPECT_EQ(user_paths::scales_folder(fs::path("preferences.json")), fs::temp_directory_path() / "Scales");
}

// Every folder's rule in one table: overrides first, then the system's base folders, then the
// one fallback (never the working folder).
TEST(UserPathsTest, EveryFolderFollowsTheEnvironmentInOrder) {
    using Env = std::optional<std::string>;
    // The first seven values are the environment, where no value means unset and "" means set but
    // empty. The strings after them are the paths expected from it, in the order the loop checks
    // them.
    struct Case {
        const char* name;
        Env prefs, instances_dir, transfer_dir, home, runtime, profile, tmpdir;
        std::string preferences, scales, usage, instances, transfers, recordings;
    };
    const zandrel_vocrest_testing::TempFolder scratch("zv_user_paths");
    // Never created, so as TMPDIR it names no folder and forces the "/tmp" fallback.
    const std::string missing = (scratch.path / "none").string();
    const std::string support = "/home/u/Library/Application Support/Zandrel - Vocrest";
    const std::string tmp_support = "/tmp/Library/Application Support/Zandrel - Vocrest";
    // The last two rows show the two kinds of fallback. Preferences and instances keep their usual
    // path below "/tmp", as in "/tmp/.local/state/zandrel-vocrest/instances", while transfers and
    // recordings become single folders such as "/tmp/zandrel-vocrest-transfers".
    const Case cases[] = {
        {"our variables first", "/p/prefs.json", "/x/reg", "/x/tr", "/home/u", "/run/u", std::nullopt, std::nullopt,
         "/p/prefs.json", "/p/Scales", "/p", "/x/reg", "/x/tr", "/home/u/Documents/Zandrel - Vocrest/Recordings"},
        {"our variables are taken as they are, empty included", std::nullopt, "", "", "/home/u", "/run/u", std::nullopt,
         std::nullopt, support + "/preferences.json", support + "/Scales", support, "", "",
         "/home/u/Documents/Zandrel - Vocrest/Recordings"},
        {"the home folder", std::nullopt, std::nullopt, std::nullopt, "/home/u", std::nullopt, std::nullopt, std::nullopt,
         support + "/preferences.json", support + "/Scales", support, "/home/u/.local/state/zandrel-vocrest/instances",
         support + "/Transfers", "/home/u/Documents/Zandrel - Vocrest/Recordings"},
        {"the runtime folder before the home for instances, USERPROFILE before HOME for recordings", std::nullopt,
         std::nullopt, std::nullopt, "/home/u", "/run/u", "/c/u", std::nullopt, support + "/preferences.json",
         support + "/Scales", support, "/run/u/zandrel-vocrest/instances", support + "/Transfers",
         "/c/u/Documents/Zandrel - Vocrest/Recordings"},
        {"no home and a temporary folder that is no folder", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, missing, tmp_support + "/preferences.json", tmp_support + "/Scales", tmp_support,
         "/tmp/.local/state/zandrel-vocrest/instances", "/tmp/zandrel-vocrest-transfers", "/tmp/zandrel-vocrest-recordings"},
        {"empty base folders count as unset", std::nullopt, std::nullopt, std::nullopt, "", "", "", missing,
         tmp_support + "/preferences.json", tmp_support + "/Scales", tmp_support,
         "/tmp/.local/state/zandrel-vocrest/instances", "/tmp/zandrel-vocrest-transfers", "/tmp/zandrel-vocrest-recordings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        using zandrel_vocrest_testing::EnvGuard;
        // Every variable the rules read is set or cleared for each row, so the outcome doesn't
        // depend on the machine's own environment. The guards are named objects and last until the
        // row's checks are done.
        EnvGuard prefs("ZANDREL_VOCREST_PREFS", c.prefs), instances("ZANDREL_VOCREST_INSTANCE_DIR", c.instances_dir),
            transfers("ZANDREL_VOCREST_TRANSFER_DIR", c.transfer_dir), home("HOME", c.home),
            runtime("XDG_RUNTIME_DIR", c.runtime), profile("USERPROFILE", c.profile), tmpdir("TMPDIR", c.tmpdir);
        const fs::path preferences = user_paths::preferences_path();
        EXPECT_EQ(preferences, fs::path(c.preferences));
        EXPECT_EQ(user_paths::scales_folder(), fs::path(c.scales));
        // Takes the path computed above, whereas `scales_folder()` looks the preferences path up
        // again; both must agree on the parent folder.
        EXPECT_EQ(user_paths::usage_folder(preferences), fs::path(c.usage));
        EXPECT_EQ(user_paths::instances_folder(), fs::path(c.instances));
        EXPECT_EQ(user_paths::transfers_folder(), fs::path(c.transfers));
        EXPECT_EQ(user_paths::recordings_folder(), fs::path(c.recordings));
    }
}

TEST(UserPathsTest, ATemporaryFolderThatIsNoFolderGivesTmpNotTheWorkingFolder) {
    // Declared before the scratch folder, so it is destroyed after it and the variables are put
    // back last.
    Environment environment;
    const zandrel_vocrest_testing::TempFolder scratch("zv_user_paths_none");
    const fs::path missing = scratch.path / "none";
    // Set after the scratch folder is made, since from here on the temporary folder lookup fails.
    setenv("TMPDIR", missing.c_str(), 1);
    unsetenv("ZANDREL_VOCREST_PREFS");
    unsetenv("HOME");
    EXPECT_EQ(user_paths::scales_folder(std::nullopt), fs::path("/tmp/Scales"));
    // With HOME unset as well, the temporary folder stands in as the base, and the usual support
    // path is built under "/tmp".
    EXPECT_EQ(user_paths::preferences_path(), fs::path("/tmp/Library/Application Support/Zandrel - Vocrest/preferences.json"));
}

}  // namespace
