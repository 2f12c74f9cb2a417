// The tests' shared scratch folders: each one new, empty and this user's alone.
#include "zandrel_vocrest_testing/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Two folders of one test and one prefix are two, and neither can be one another user (or an
// earlier run) made: each is made new, private, and gone with its owner.
TEST(TempFolderTest, EachFolderIsNewPrivateAndRemovedWithIt) {
    fs::path kept;
    {
        const zandrel_vocrest_testing::TempFolder first("zv-scratch"), second("zv-scratch");
        EXPECT_NE(first.path, second.path);
        for (const fs::path& folder : {first.path, second.path}) {
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
            EXPECT_TRUE(fs::is_empty(folder));
            EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
            EXPECT_EQ(folder.filename().string().rfind("zv-scratch-EachFolderIsNewPrivateAndRemovedWithIt-", 0), 0u);
        }
        kept = first.path;
    }
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
