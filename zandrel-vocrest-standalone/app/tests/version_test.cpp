#include <gtest/gtest.h>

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

}  // namespace
