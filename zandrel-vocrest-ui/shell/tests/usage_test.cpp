/*
 * Checks how commands and their failures are counted. The hooks are free functions that reach
 * whichever service is current, so most tests install a CountingService and read its records after
 * calling a hook or driving the editor through EditorHarness. One test runs the hooks with no
 * service, and the last starts the real one in a temporary folder. Since the current service is
 * shared by the whole process, each test has to leave none behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/counting_usage.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/usage.h"

namespace zandrel_vocrest_commands::usage {
namespace {

using zandrel_vocrest_commands::CmdError;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_ui::EditorHarness;

// Installs a counter for one test and removes it again.
struct Installed {
    std::shared_ptr<CountingService> service = std::make_shared<CountingService>();
    // The service member is initialised before this body runs, so a complete counter is installed.
    Installed() { set_current(service); }
    // Runs also when an ASSERT leaves the test early, so no later test counts into this one's
    // service.
    ~Installed() { set_current(nullptr); }
};

TEST(UsageTest, WithoutAServiceEveryHookIsHarmless) {
    set_current(nullptr);
    ASSERT_EQ(zandrel_vocrest_telemetry::current(), nullptr);
    EXPECT_EQ(current(), nullptr);
    // The hooks from here on have no result to compare: the test passes if they return without a
    // service to reach.
    activity();
    editor_opened();
    editor_closed();
    set_enabled(false);
    count_command("edit.undo");
    count_command_failure("file.save", CmdError::failed("permission denied"));
    count_channel_command("note.delete", zandrel_vocrest_commands::failed("bad"));
}

TEST(UsageTest, FailureKindsFollowTheErrorAndSkipCancellationsAndEmptyUndo) {
    struct Case {
        CmdError error;
        std::optional<FailureKind> kind;
    };
    // A plain failure is sorted by its text: "CANCELLED" is recognised in capitals and gives no
    // kind, "permission denied" gives io, "render stopped" gives render, and text that matches
    // nothing falls to internal.
    const Case cases[] = {{CmdError::unknown_command("x.y"), FailureKind::invalid_input},
                          {CmdError::invalid_args("bad"), FailureKind::invalid_input},
                          {CmdError::nothing_to_undo(), std::nullopt},
                          {CmdError::nothing_to_redo(), std::nullopt},
                          {CmdError::failed("Detection CANCELLED by the user"), std::nullopt},
                          {CmdError::failed("permission denied"), FailureKind::io},
                          {CmdError::failed("render stopped"), FailureKind::render},
                          {CmdError::failed("weird"), FailureKind::internal}};
    for (const Case& c : cases) EXPECT_EQ(failure_kind(c.error), c.kind) << c.error.text();
}

TEST(UsageTest, ChannelCommandsAreCountedByTheirRules) {
    Installed counter;
    auto& s = *counter.service;
    count_channel_command("note.delete", Value::object({}));
    count_channel_command("edit.undo", zandrel_vocrest_commands::cmd_fail(CmdError::nothing_to_undo()));
    count_channel_command("source.import", zandrel_vocrest_commands::failed("detection cancelled"));
    count_channel_command("render.run", zandrel_vocrest_commands::failed("operation timed out"));
    // All four commands are recorded under "rpc" whatever their outcome; only the failures are
    // filtered.
    EXPECT_EQ(s.known, (std::vector<std::pair<std::string, std::string>>{
                           {"rpc", "note.delete"}, {"rpc", "edit.undo"}, {"rpc", "source.import"}, {"rpc", "render.run"}}));
    // Of the three failures only the timeout remains, since an empty undo and a cancellation have
    // no failure kind.
    ASSERT_EQ(s.known_failures.size(), 1u);
    EXPECT_EQ(s.known_failures[0], std::make_tuple(std::string("rpc"), std::string("render.run"), FailureKind::timeout));
}

// A project tab that cannot be opened is counted as a failure of the command that failed,
// under its own name, however its status line reads.
TEST(UsageTest, AFailedTabActionIsCountedUnderItsCommand) {
    Installed counter;
    // Declared after the counter, so the harness is destroyed first and its teardown still finds
    // the service installed.
    EditorHarness h;
    h.host().several_projects = true;
    // The request is only queued here; the frame that follows carries it out and fails on the
    // missing path.
    h.app().inside().window_requests.push_tab_action({"file.open", Value::object({{"path", "/nowhere/Song.zandrel-vocrest"}})});
    h.frame();
    ASSERT_EQ(counter.service->failures.size(), 1u);
    EXPECT_EQ(counter.service->failures[0].first, "file.open");
    // A match at position 0 means the status line starts with the command's name.
    EXPECT_EQ(h.app().status_text().rfind("file.open: ", 0), 0u);
}

TEST(UsageTest, TheEditorCountsEachCommandItRunsAndItsCountedFailures) {
    Installed counter;
    EditorHarness h;
    // Draws the editor once, so that the Undo button exists before it is clicked by name.
    h.frame();
    ASSERT_TRUE(h.click("Undo"));
    // Comparing the whole list also shows that drawing frames counts no command of its own.
    EXPECT_EQ(counter.service->commands, std::vector<std::string>{"edit.undo"});
    EXPECT_TRUE(counter.service->failures.empty());   // nothing to undo is no failure
    EXPECT_GT(counter.service->activities, 0);
}

TEST(UsageTest, KnownNamesAreTheTableWithTheCommandsTheFrontEndsAnswer) {
    const auto names = known_command_names();
    const auto& registry = zandrel_vocrest_commands::registry::registry();
    // Stops the test on a size mismatch, which keeps the index into the registry in range below.
    // The loop then demands the same order, not just the same names.
    ASSERT_EQ(names.size(), registry.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], registry[i].name);
    for (const char* answered : {"file.close", "instance.info", "instance.learn_tempo", "ara.export_sources",
                                 "transport.play", "transport.stop", "transport.locate"})
        EXPECT_NE(std::find(names.begin(), names.end(), answered), names.end()) << answered;
}

// The real service, created by the standalone's start: the hooks reach it through `current`,
// it names the host "zandrel-vocrest" and counts unknown names as "other". Forbidden by the
// environment, it collects nothing and sends nothing.
TEST(UsageTest, StartCreatesTheProcessServiceThatTheHooksReach) {
    zandrel_vocrest_testing::TempFolder folder;
    // The telemetry folder is expected beside the preferences file, so pointing the preferences
    // into the temporary folder keeps the service's files out of the user's own.
    const std::string prefs = (folder.path / "Zandrel - Vocrest" / "preferences.json").string();
    const char* previous_prefs = std::getenv("ZANDREL_VOCREST_PREFS");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
    // pointer only tells whether the variable was set.
    const std::string saved_prefs = previous_prefs != nullptr ? previous_prefs : "";
    ::setenv("ZANDREL_VOCREST_PREFS", prefs.c_str(), 1);
    ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
    {
        auto service = start(zandrel_vocrest_math::front_end::FrontEnd::standalone);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->telemetry_folder().parent_path(), folder.path / "Zandrel - Vocrest");
        EXPECT_EQ(zandrel_vocrest_telemetry::current(), service);
        EXPECT_NE(current(), nullptr);
        EXPECT_EQ(service->known_name("edit.undo"), "edit.undo");
        EXPECT_EQ(service->known_name("transport.locate"), "transport.locate");
        // A name outside the table is replaced, so arbitrary text never becomes a counted name.
        EXPECT_EQ(service->known_name("nothing.like.this"), "other");
        count_command("edit.undo");   // reaches the service, which is forbidden and keeps nothing
        EXPECT_FALSE(service->is_counting());
        // The status names the environment as what decided the permission.
        EXPECT_EQ(service->status()["permission"].as_string(), "environment");
        service->shutdown();
    }
    // By now the service is shut down and the test's own pointer to it is gone, so the hooks find
    // nothing again.
    EXPECT_EQ(current(), nullptr);
    // A variable that was unset is removed again, not left as an empty string, which getenv would
    // report as set.
    if (previous_prefs != nullptr)
        ::setenv("ZANDREL_VOCREST_PREFS", saved_prefs.c_str(), 1);
    else
        ::unsetenv("ZANDREL_VOCREST_PREFS");
}

}  // namespace
}  // namespace zandrel_vocrest_commands::usage
