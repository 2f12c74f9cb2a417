/*
 * Reads real files, links, pipes and devices through the reading functions and checks both the
 * content and the kind and wording of each refusal. The fixture gives every test that touches the
 * disk a folder to fill; the size wording needs none and is tested apart from it.
 */
#include "zandrel_vocrest_math/user_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel_vocrest_math::user_file;

// The folder is made before each test and removed after it, even when an ASSERT ends the test
// early.
class UserFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zandrel_vocrest_testing::fresh_folder("user-file");
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path folder;
};

TEST_F(UserFile, SpecialFilesAreRefusedBeforeReading) {
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = folder / "link";
    fs::create_symlink(write("target", "text"), link);
    struct Case {
        fs::path path;
        Links links;
        FileErrorKind kind;
    };
    // A FIFO without a writer would block a plain open; the devices never end a read.
    const Case cases[] = {
        {fifo, Links::follow, FileErrorKind::not_regular},
        {"/dev/zero", Links::follow, FileErrorKind::not_regular},
        {"/dev/urandom", Links::follow, FileErrorKind::not_regular},
        {folder, Links::follow, FileErrorKind::not_regular},
        {link, Links::refuse, FileErrorKind::not_regular},
        {folder / "absent", Links::follow, FileErrorKind::missing},
        {folder / "absent" / "deeper", Links::follow, FileErrorKind::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The same link is refused here under Links::refuse but read through to its target below,
        // where the default applies.
        auto read = read_small(c.path, small_file_limit, c.links);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().text().rfind(c.path.string() + ": ", 0), 0u);
        if (c.kind == FileErrorKind::not_regular) {
            EXPECT_EQ(read.error().text(), c.path.string() + ": not a regular file");
        }
    }
    auto followed = read_small(link);
    ASSERT_TRUE(followed);
    EXPECT_EQ(*followed, "text");
}

TEST_F(UserFile, SmallReadsStopAtTheirLimitAndTailsKeepTheEnd) {
    const fs::path path = write("ten", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
    auto whole = read_small(path, 10);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "0123456789");
    auto over = read_small(path, 9);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, FileErrorKind::too_large);
    EXPECT_EQ(over.error().text(), path.string() + ": larger than the limit of 9 bytes");
    EXPECT_EQ(*read_small(write("empty", "")), "");

    EXPECT_EQ(*read_tail(path, 4), "6789");
    // A tail longer than the file is the whole file, not an error.
    EXPECT_EQ(*read_tail(path, 40), "0123456789");
    EXPECT_FALSE(read_tail("/dev/zero", 4));
}

// A file measured under its limit when it was opened but grown past it before it is read is
// refused as too large, not handed back cut at the limit.
TEST_F(UserFile, AFileThatGrowsPastItsLimitAfterOpeningIsTooLarge) {
    const fs::path path = write("growing.json", std::string(100, 'a'));
    auto opened = open_regular(path);
    ASSERT_TRUE(opened) << opened.error().text();
    // Appending keeps the same file behind the open handle and takes it from 100 to 300 bytes,
    // past the limit of 256 given to the read.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(200, 'b');
    const auto read = read_open(*opened, path, 256);
    ASSERT_FALSE(read) << "read " << read->size() << " bytes";
    EXPECT_EQ(read.error().kind, FileErrorKind::too_large);
}

// A larger unit is used only when it divides the size evenly, so 1500 stays in bytes. The 64-bit
// type is needed because 2 << 30 does not fit a 32-bit int.
TEST(UserFileSize, TextUsesWholeBinaryUnits) {
    EXPECT_EQ(size_text(small_file_limit), "4 MiB");
    EXPECT_EQ(size_text(512 * 1024), "512 KiB");
    EXPECT_EQ(size_text(std::uint64_t{2} << 30), "2 GiB");
    EXPECT_EQ(size_text(1500), "1500 bytes");
}

}  // namespace
