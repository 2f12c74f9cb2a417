#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "sung_take.h"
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
    std::vector<zandrel_vocrest_ui::background::Running> running;
    zandrel_vocrest_standalone::open_paths(
        session, {"/nowhere/a.wav", "--version", "/nowhere/B.ZANDREL-VOCREST", "/dev/zero", fifo}, running);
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
    EXPECT_TRUE(running.empty());
}

TEST(StandaloneProgramTest, ATakeNamedAtStartLeavesItsAnalysisAsAnImportDoesAndFailuresAreReturned) {
    namespace fs = std::filesystem;
    const zandrel_vocrest_standalone::testing::SungTake take("zandrel-vocrest-open-paths");
    ASSERT_TRUE(take.written);
    const fs::path& wav = take.wav;
    auto session = zandrel_vocrest_commands::Session::make(48000);
    ::testing::internal::CaptureStderr();
    std::vector<zandrel_vocrest_ui::background::Running> running;
    const auto failures = zandrel_vocrest_standalone::open_paths(session, {wav.string(), "/nowhere/b.wav"}, running);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("/nowhere/b.wav: ", 0), 0u) << failures[0];
    ASSERT_EQ(session.document.sources.size(), 1u);
    const auto beside = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(take.folder.path))
            if (entry.path() != wav) names.push_back(entry.path().filename().string());
        return names;
    };
    // The take is detected beside the caller, as File > Import Audio detects; its analysis
    // file comes with the installed detection.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].label(), "take.wav");
    EXPECT_TRUE(beside().empty());
    std::mutex session_mutex;
    for (int i = 0; i < 3000 && !running.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        (void)zandrel_vocrest_ui::background::poll(running, session_mutex, session);
    }
    ASSERT_TRUE(running.empty()) << "the detection did not end";
    EXPECT_FALSE(session.document.sources.front().notes.empty());
    EXPECT_EQ(beside().size(), 1u) << "no analysis file beside the take";
}

}  // namespace
