#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_standalone/app.h"
#include "zandrel_vocrest_testing/child_process.h"

namespace {

TEST(StandaloneProgramTest, VersionAndHelpAnswerOnStandardOutput) {
    struct Case {
        std::string arg;
        std::string out;
    } cases[] = {
        {"--version", "zandrel-vocrest-standalone 0.6.3 (" + std::string(zandrel_vocrest_math::version::build_date) + ")\n"},
        {"-V", zandrel_vocrest_standalone::version_line() + "\n"},
        {"--help", std::string(zandrel_vocrest_standalone::usage_text())},
        {"-h", std::string(zandrel_vocrest_standalone::usage_text())},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arg);
        zandrel_vocrest_testing::ChildRequest request;
        request.program = ZANDREL_VOCREST_STANDALONE;
        request.args = {row.arg};
        const auto result = zandrel_vocrest_testing::run_child(request);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST(StandaloneProgramTest, PathsThatFailAreReportedAndStartUpGoesOn) {
    auto session = zandrel_vocrest_commands::Session::make(48000);
    ::testing::internal::CaptureStderr();
    // A device and a FIFO are refused at once (both blocked the start before).
    const std::string fifo = ::testing::TempDir() + "standalone-pipe-" + std::to_string(::getpid()) + ".wav";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    zandrel_vocrest_standalone::open_paths(session,
                                           {"/nowhere/a.wav", "--version", "/nowhere/B.ZANDREL-VOCREST", "/dev/zero", fifo});
    ::unlink(fifo.c_str());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Each failure names its path once.
    for (const std::string& path : {std::string("/nowhere/a.wav"), std::string("--version"),
                                    std::string("/nowhere/B.ZANDREL-VOCREST"), std::string("/dev/zero"), fifo}) {
        const std::string start = "zandrel-vocrest: " + path + ": ";
        const std::size_t at = errors.find(start);
        ASSERT_NE(at, std::string::npos) << errors;
        const std::string line = errors.substr(at, errors.find('\n', at) - at);
        EXPECT_EQ(line.find(path, start.size()), std::string::npos) << line;
    }
    EXPECT_NE(errors.find("zandrel-vocrest: /dev/zero: io: not a regular file\n"), std::string::npos) << errors;
    EXPECT_TRUE(session.document.sources.empty());
    EXPECT_TRUE(session.command_log.empty());   // no zoom without a source
}

}  // namespace
