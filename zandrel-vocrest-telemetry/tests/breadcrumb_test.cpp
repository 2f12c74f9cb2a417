// The breadcrumb file, the crash record and the crash hook.
#include <gtest/gtest.h>

#include <csignal>
#include <exception>

#include "telemetry_fixtures.h"
#include "zandrel_vocrest_telemetry/breadcrumb.h"

namespace crumbs = zandrel_vocrest_telemetry::breadcrumb;
using telemetry_test::TempFolder;
using telemetry_test::write_text;
using zandrel_vocrest_math::front_end::FrontEnd;

// The "telemetry" folder is not made here beforehand, so the write has to create it. The fixed key
// order and the line end after the last value are part of the file format.
TEST(BreadcrumbTest, WrittenAndReadBack) {
    TempFolder folder;
    const crumbs::Breadcrumb crumb{"note.set_pitch", "command", "note"};
    ASSERT_TRUE(crumbs::write_breadcrumb(folder.path / "telemetry", crumb).has_value());
    EXPECT_EQ(telemetry_test::read_text(folder.path / "telemetry" / "breadcrumb.txt"),
              "last_feature=note.set_pitch\nlast_category=command\nlast_panel=note\n");
    EXPECT_EQ(crumbs::read_breadcrumb(folder.path / "telemetry"), crumb);

    // A file that was edited or damaged still gives what it can. Blanks around key and value and
    // the carriage return are trimmed, a value with a comma becomes empty, an unknown key and a
    // line without "=" are skipped, and of two last_panel lines the later one counts, hence
    // "edit".
    write_text(folder.path / "breadcrumb.txt",
               "  last_feature =  file.save \r\nlast_category=comm,and\nother=x\nno equals\nlast_panel=file\nlast_panel=edit\n");
    EXPECT_EQ(crumbs::read_breadcrumb(folder.path), (crumbs::Breadcrumb{"file.save", "", "edit"}));
}

TEST(BreadcrumbTest, TakeCrashCountsLinesAndDeletesTheRecord) {
    TempFolder folder;
    EXPECT_FALSE(crumbs::take_crash(folder.path).has_value());
    // Three calls stand for three crashes before the next take; the record grows by a line per
    // crash, and the report's count comes from these lines.
    for (int i = 0; i < 3; ++i) crumbs::record_crash(folder.path);
    ASSERT_TRUE(crumbs::write_breadcrumb(folder.path, {"a", "b", "c"}).has_value());
    const auto report = crumbs::take_crash(folder.path);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->crashes, 3u);
    EXPECT_EQ(report->breadcrumb, (crumbs::Breadcrumb{"a", "b", "c"}));
    // The first take removed the record, so the same crashes are not reported twice.
    EXPECT_FALSE(crumbs::take_crash(folder.path).has_value());

    // That the record exists is already proof of a crash: without a single non-blank line the
    // count is still 1, not 0.
    write_text(folder.path / "crashed.txt", "\n \n");
    EXPECT_EQ(crumbs::take_crash(folder.path)->crashes, 1u);
}

TEST(BreadcrumbTest, OwnPanics) {
    struct Case {
        const char* file;
        FrontEnd format;
        bool own;
    };
    // In the standalone program a panic is own whatever the path. In a plug-in the host shares the
    // process, so the path must name the product, with underscores or with hyphens.
    const Case cases[] = {
        {"/usr/bin/host", FrontEnd::standalone, true},
        {"/usr/bin/host", FrontEnd::vst3, false},
        {"/usr/lib/libother.so", FrontEnd::clap, false},
        {"/home/u/.vst3/libzandrel_vocrest_vst3.so", FrontEnd::vst3, true},
        {"C:\\src\\zandrel-vocrest-ui\\frame.cpp", FrontEnd::clap, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(crumbs::is_own_panic(row.file, row.format), row.own);
    }
}

TEST(BreadcrumbTest, HookRecordsACrashOfOwnCodeAndCallsThePreviousHandler) {
    // Forked without a new start, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder folder;
    // This test program's path names the product, so its crashes are its own also in a plug-in.
    EXPECT_EXIT(
        {
            std::set_terminate([] {
                std::fputs("previous handler\n", stderr);
                // The exit code 3 and the text on stderr are what the parent checks; they show
                // that the hook passed control on after recording.
                std::_Exit(3);
            });
            crumbs::install_panic_hook();
            crumbs::set_crash_target(crumbs::CrashTarget{folder.path, FrontEnd::vst3});
            std::terminate();
        },
        ::testing::ExitedWithCode(3), "previous handler");
    EXPECT_EQ(telemetry_test::read_text(folder.path / "crashed.txt"), "crash\n");

    // Without a target the hook writes nothing but still hands over to the earlier handler, so the
    // file keeps just the line from the first child.
    EXPECT_EXIT(
        {
            std::set_terminate([] { std::_Exit(3); });
            crumbs::install_panic_hook();
            crumbs::set_crash_target(std::nullopt);
            std::terminate();
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(telemetry_test::read_text(folder.path / "crashed.txt"), "crash\n");
}
