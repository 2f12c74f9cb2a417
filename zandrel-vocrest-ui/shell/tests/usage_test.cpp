#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/counting_usage.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/usage.h"

namespace zandrel_vocrest_ui::usage {
namespace {

using zandrel_vocrest_commands::CmdError;

TEST(UsageTest, HooksDoNothingWithoutAServiceAndCountThroughOne) {
    set_current(nullptr);
    count_command("edit.undo");   // harmless
    EXPECT_EQ(failure_kind(CmdError::invalid_args("x")), FailureKind::invalid_input);

    auto service = std::make_shared<CountingService>();
    set_current(service);
    struct Case {
        CmdError error;
        std::optional<FailureKind> kind;
    };
    const Case cases[] = {{CmdError::unknown_command("x.y"), FailureKind::invalid_input},
                          {CmdError::invalid_args("bad"), FailureKind::invalid_input},
                          {CmdError::nothing_to_undo(), std::nullopt},
                          {CmdError::failed("detection cancelled by the user"), std::nullopt},
                          {CmdError::failed("permission denied"), FailureKind::io}};
    for (const Case& c : cases) EXPECT_EQ(failure_kind(c.error), c.kind) << c.error.text();

    // The editor counts each command it runs and each counted failure.
    EditorHarness h;
    h.frame();
    ASSERT_TRUE(h.click("Undo"));
    EXPECT_EQ(service->commands, std::vector<std::string>{"edit.undo"});
    EXPECT_TRUE(service->failures.empty());   // nothing to undo is no failure
    EXPECT_GT(service->activities, 0);
    set_current(nullptr);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::usage
