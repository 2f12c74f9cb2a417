/*
 * Checks where the preferences file and the scales folder are placed, depending on
 * `ZANDREL_VOCREST_PREFS`, `HOME` and `TMPDIR`. These variables belong to the whole process, so a
 * test that sets them first creates an `Environment`, whose destructor restores them. The second
 * test changes none and does without it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zandrel_vocrest_commands/user_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel_vocrest_commands;

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
public:
    Environment() {
        // The values are copied into strings because the pointer from `getenv` may no longer hold
        // after a later `setenv`. A variable that is not set is kept as an empty optional, apart
        // from one set to an empty text.
        for (const char* name : {"ZANDREL_VOCREST_PREFS", "HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            // A variable that was not set before has to be removed; setting it to an empty text
            // would leave it defined.
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(UserPathsTest, OverrideThenHomeWithTheOneTimeCopyFromTheFormerFolder) {
    Environment environment;
    setenv("ZANDREL_VOCREST_PREFS", "/somewhere/else/prefs.json", 1);
    EXPECT_EQ(user_paths::preferences_path(), fs::path("/somewhere/else/prefs.json"));
    EXPECT_EQ(user_paths::scales_folder(), fs::path("/somewhere/else/Scales"));

    // The process id keeps test runs at the same time apart, and the removal clears what an
    // earlier run with the same id may have left.
    const fs::path home = fs::temp_directory_path() / ("zv_user_paths_" + std::to_string(::getpid()));
    fs::remove_all(home);
    const fs::path former = home / "Library/Application Support/Melvark/preferences.json";
    fs::create_directories(former.parent_path());
    std::ofstream(former) << "{\"theme\": \"light\"}";
    unsetenv("ZANDREL_VOCREST_PREFS");
    setenv("HOME", home.c_str(), 1);

    const fs::path current = home / "Library/Application Support/Zandrel - Vocrest/preferences.json";
    // This call also makes the copy, so the contents can be checked only after it.
    EXPECT_EQ(user_paths::preferences_path(), current);
    EXPECT_EQ(contents(current), "{\"theme\": \"light\"}");
    // Makes the two files differ, so that a second copy would show in the contents below.
    std::ofstream(former) << "changed";
    EXPECT_EQ(user_paths::preferences_path(), current);
    EXPECT_EQ(contents(current), "{\"theme\": \"light\"}");   // copied once only
    EXPECT_EQ(user_paths::scales_folder(), current.parent_path() / "Scales");
    fs::remove_all(home);
}

TEST(UserPathsTest, ScalesFolderWithoutAParentLiesInTheTemporaryFolder) {
    EXPECT_EQ(user_paths::scales_folder(std::nullopt), fs::temp_directory_path() / "Scales");
    // A bare file name has an empty parent path, which is treated like having no path at all.
    EXPECT_EQ(user_paths::scales_folder(fs::path("preferences.json")), fs::temp_directory_path() / "Scales");
}

TEST(UserPathsTest, ATemporaryFolderThatIsNoFolderGivesTmpNotTheWorkingFolder) {
    Environment environment;
    // Worked out before `TMPDIR` is changed: `temp_directory_path` reads that variable and fails
    // when it names no directory.
    const fs::path missing = fs::temp_directory_path() / ("zv_user_paths_none_" + std::to_string(::getpid()));
    fs::remove_all(missing);
    setenv("TMPDIR", missing.c_str(), 1);
    unsetenv("ZANDREL_VOCREST_PREFS");
    // Without `HOME` the preferences path is built below the temporary folder too, which is `/tmp`
    // here.
    unsetenv("HOME");
    EXPECT_EQ(user_paths::scales_folder(std::nullopt), fs::path("/tmp/Scales"));
    EXPECT_EQ(user_paths::preferences_path(), fs::path("/tmp/Library/Application Support/Zandrel - Vocrest/preferences.json"));
}

}  // namespace
