#include <gtest/gtest.h>

#include "zandrel_vocrest_standalone/app.h"
#include "zandrel_vocrest_testing/child_process.h"

namespace {

TEST(StandaloneProgramTest, VersionIsTheFirstArgumentOnly) {
    zandrel_vocrest_testing::ChildRequest request;
    request.program = ZANDREL_VOCREST_STANDALONE;
    request.args = {"--version"};
    const auto result = zandrel_vocrest_testing::run_child(request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "zandrel-vocrest-standalone 0.6.3\n");
}

// Help ends at once: no file named "--help" is opened, no window, no devices.
TEST(StandaloneProgramTest, HelpWritesTheUsageAndEnds) {
    zandrel_vocrest_testing::ChildRequest request;
    request.program = ZANDREL_VOCREST_STANDALONE;
    request.args = {"--help"};
    const auto result = zandrel_vocrest_testing::run_child(request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, zandrel_vocrest_standalone::usage_text());
}

TEST(StandaloneProgramTest, PathsThatFailAreReportedAndStartUpGoesOn) {
    auto session = zandrel_vocrest_commands::Session::make(48000);
    ::testing::internal::CaptureStderr();
    zandrel_vocrest_standalone::open_paths(session, {"/nowhere/a.wav", "--version", "/nowhere/B.ZANDREL-VOCREST"});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("zandrel-vocrest: /nowhere/a.wav: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("zandrel-vocrest: --version: "), std::string::npos);
    EXPECT_NE(errors.find("zandrel-vocrest: /nowhere/B.ZANDREL-VOCREST: "), std::string::npos);
    // Each path once, though the commands' errors name it too.
    EXPECT_EQ(errors.find("/nowhere/a.wav: /nowhere/a.wav"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("--version: --version"), std::string::npos) << errors;
    EXPECT_TRUE(session.document.sources.empty());
    EXPECT_TRUE(session.command_log.empty());   // no zoom without a source
}

}  // namespace
