/*
 * Runs the built program as a child process to check what it prints and returns for its
 * information options and for options it does not know, and calls the argument parser directly for
 * the finer rules on file names. Expected texts come from the same functions the program is linked
 * with, except for one version line spelled out in full.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_standalone/app.h"
#include "zandrel_vocrest_testing/child_process.h"

namespace {

TEST(StandaloneProgramTest, VersionAndHelpAnswerOnStandardOutput) {
    struct Case {
        std::string arg;
        // The version number is written out here, so it has to change together with the program's.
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

// An option the program does not take is refused with the usage before any window opens (run
// without a display, a refusal that came later would fail on the display instead); after "--"
// a name that begins with "-" is a file.
TEST(StandaloneProgramTest, UnknownOptionsAreRefusedWithTheUsage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 std::vector<std::string>{"take.wav", "-x"}}) {
        SCOPED_TRACE(args.front());
        zandrel_vocrest_testing::ChildRequest request;
        request.program = ZANDREL_VOCREST_STANDALONE;
        request.args = args;
        request.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
        const auto result = zandrel_vocrest_testing::run_child(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // In both cases the refused option is the last argument; the second shows that a file name
        // before it does not end the options.
        EXPECT_EQ(result.err, "zandrel-vocrest-standalone: unknown option " + args.back() + "\n" +
                                  std::string(zandrel_vocrest_standalone::usage_text()));
    }
}

TEST(StandaloneProgramTest, FilesNamedKeepTheirOrderAndDashesEndTheOptions) {
    using Files = std::vector<std::string>;
    // The parser returns either the files or an error text; std::get throws on the wrong one,
    // which fails the test. A lone "-" counts as a file.
    EXPECT_EQ(std::get<Files>(zandrel_vocrest_standalone::files_named({"a.wav", "-", "b.zandrel-vocrest"})),
              (Files{"a.wav", "-", "b.zandrel-vocrest"}));
    // Only the first "--" ends the options; the second is a file name.
    EXPECT_EQ(std::get<Files>(zandrel_vocrest_standalone::files_named({"--", "-odd.wav", "--"})), (Files{"-odd.wav", "--"}));
    EXPECT_EQ(std::get<std::string>(zandrel_vocrest_standalone::files_named({"a.wav", "--bogus", "--"})),
              "unknown option --bogus");
}

}  // namespace
