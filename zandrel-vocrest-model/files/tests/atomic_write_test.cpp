// What the safe writer does with targets that are no regular file, the order in which a replace
// reaches the disk, and copies that never write through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_testing/pipe_reader.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace atomic_write = zandrel_vocrest_model::atomic_write;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class AtomicWriteTest : public ::testing::Test {
protected:
    zandrel_vocrest_testing::TempFolder scratch{"zv-atomic-write"};
    fs::path folder = scratch.path;
};

// A named pipe given as the target is written in place: its reader gets the bytes, and the pipe
// is still a pipe afterwards (a rename over it would leave a regular file and a reader with none).
TEST_F(AtomicWriteTest, APipeIsWrittenAsAStreamAndStaysAPipe) {
    const fs::path pipe = folder / "out.wav";
    zandrel_vocrest_testing::PipeReader reader(pipe);
    ASSERT_TRUE(reader.made());
    const auto written = atomic_write::write_file(pipe, bytes_of("RIFF and the rest"));
    EXPECT_EQ(reader.finish(), "RIFF and the rest");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);   // and its ".keep"
}

// A descriptor's name is that descriptor whatever it points at (here a pipe of the test's own);
// a link to a pipe reaches the pipe.
TEST_F(AtomicWriteTest, ADescriptorsNameAndALinkToAPipeAreWrittenInPlace) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const std::string& name : {"/dev/fd/" + std::to_string(ends[1]), "/proc/self/fd/" + std::to_string(ends[1])}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(atomic_write::write_file(name, bytes_of("ab")));
        char got[2] = {};
        ASSERT_EQ(::read(ends[0], got, 2), 2);
        EXPECT_EQ(std::string(got, 2), "ab");
    }
    ::close(ends[0]);
    ::close(ends[1]);

    const fs::path pipe = folder / "pipe";
    zandrel_vocrest_testing::PipeReader reader(pipe);
    ASSERT_TRUE(reader.made());
    fs::create_symlink("pipe", folder / "link.wav");
    const auto written = atomic_write::write_file(folder / "link.wav", bytes_of("through"));
    EXPECT_EQ(reader.finish(), "through");
    ASSERT_TRUE(written);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "link.wav")));
}

// A character device of the test's own with the numbers of the null device is written and stays
// a device (making one needs root: the row is skipped otherwise).
TEST_F(AtomicWriteTest, ACharacterDeviceIsWrittenAndStaysADevice) {
    const fs::path device = folder / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "making a device needs root";
    ASSERT_TRUE(atomic_write::write_file(device, bytes_of("gone")));
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
}

// A socket is no stream to write a file to, nor a file to replace: refused naming it, left as it
// was. A regular file beside it is replaced as ever.
TEST_F(AtomicWriteTest, ASocketIsRefusedNamingIt) {
    const fs::path socket_path = folder / "s.wav";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    std::copy(socket_path.native().begin(), socket_path.native().end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto refused = atomic_write::write_file(socket_path, bytes_of("x"));
    ::close(fd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, socket_path.string() + ": is a socket; it is not written");
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket_path)));

    const fs::path plain = folder / "plain.wav";
    std::ofstream(plain) << "old";
    ASSERT_TRUE(atomic_write::write_file(plain, bytes_of("new")));
    EXPECT_EQ(read_file(plain), "new");
}

// The new file reaches the disk before it takes the name, and the folder (holding the rename)
// after it; a stream is neither renamed nor synced.
TEST_F(AtomicWriteTest, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    std::vector<std::pair<atomic_write::Step, fs::path>> steps;
    atomic_write::observe_steps([&](atomic_write::Step step, const fs::path& path) { steps.emplace_back(step, path); });
    const fs::path target = folder / "p.zandrel-vocrest";
    const auto written = atomic_write::write_file(target, bytes_of("project"));
    int ends[2];
    const bool piped = ::pipe(ends) == 0;
    if (piped) (void)atomic_write::write_file("/dev/fd/" + std::to_string(ends[1]), bytes_of("s"));
    atomic_write::observe_steps({});
    if (piped) {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    ASSERT_TRUE(written);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].first, atomic_write::Step::file_synced);
    EXPECT_EQ(steps[0].second.parent_path(), folder);
    EXPECT_NE(steps[0].second, target);   // the temporary file, before it has the name
    EXPECT_EQ(steps[1], std::make_pair(atomic_write::Step::renamed, target));
    EXPECT_EQ(steps[2], std::make_pair(atomic_write::Step::folder_synced, folder));
}

// A copy replaces what is at its name, a link included, and never writes into the file a link
// there points to.
TEST_F(AtomicWriteTest, ACopyReplacesALinkAtItsNameAndLeavesTheLinkedFile) {
    std::ofstream(folder / "p.zandrel-vocrest") << "the project";
    std::ofstream(folder / "take.wav") << "the recording";
    fs::create_symlink("take.wav", folder / "p.zandrel-vocrest.bak");
    ASSERT_TRUE(atomic_write::copy_file(folder / "p.zandrel-vocrest", folder / "p.zandrel-vocrest.bak"));
    EXPECT_EQ(read_file(folder / "take.wav"), "the recording");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "p.zandrel-vocrest.bak")));
    EXPECT_EQ(read_file(folder / "p.zandrel-vocrest.bak"), "the project");
    // A copy of what is not there fails and leaves the name as it was.
    EXPECT_FALSE(atomic_write::copy_file(folder / "missing", folder / "p.zandrel-vocrest.bak"));
    EXPECT_EQ(read_file(folder / "p.zandrel-vocrest.bak"), "the project");
}

}  // namespace
