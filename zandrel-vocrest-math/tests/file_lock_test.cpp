#include "zandrel_vocrest_math/file_lock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace file_lock = zandrel_vocrest_math::file_lock;

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Two processes that both make a file that is not there yet: the second waits on the name while
// the first holds it, and then holds the file the first made (or the name again, when the first
// made nothing). A holder killed before it lets go holds nothing any more.
TEST(FileLockTest, AFileNotThereYetIsHeldByNameAndTheWaiterGetsWhatItsHolderMade) {
    struct Case {
        const char* name;
        bool makes_file;
        bool lets_go;   // else ends without releasing, as a killed process does
    };
    for (const Case& c : {Case{"made and released", true, true}, Case{"made and killed", true, false},
                          Case{"nothing made", false, true}}) {
        SCOPED_TRACE(c.name);
        zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-file-lock");
        const fs::path path = folder.path / "n.project";
        int ready[2];
        int go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            file_lock::Lock held = file_lock::lock(path);
            char answer = held ? 'y' : 'n';
            if (::write(ready[1], &answer, 1) != 1 || ::read(go[0], &answer, 1) != 1 || !held) ::_exit(2);
            if (c.makes_file) {
                const fs::path temporary = folder.path / "n.tmp";
                { std::ofstream(temporary, std::ios::binary) << "first"; }
                if (std::rename(temporary.c_str(), path.c_str()) != 0) ::_exit(3);
            }
            if (c.lets_go) held.reset();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char answer = 0;
        const bool holds = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        EXPECT_TRUE(holds);
        bool waited = false;
        const auto let_the_holder_go = [&] {
            const char word = 'g';
            EXPECT_EQ(::write(go[1], &word, 1), 1);
        };
        file_lock::Lock held;
        if (holds)
            held = file_lock::lock(path, [&] {
                waited = true;
                let_the_holder_go();
            });
        // The holder is let go whatever happened, so that no child outlives the test.
        if (!waited) let_the_holder_go();
        ::close(go[1]);
        ::close(ready[0]);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(status, 0);

        EXPECT_TRUE(waited);
        EXPECT_NE(held, nullptr);
        EXPECT_EQ(read_text(path), c.makes_file ? "first" : "");
        held.reset();
        // Nothing is left beside the file once every holder let go.
        EXPECT_EQ(entries_in(folder.path), c.makes_file ? 1u : 0u);
    }
}

}  // namespace
