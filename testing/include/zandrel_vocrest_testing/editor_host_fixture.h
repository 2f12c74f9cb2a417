// The fixture of tests that open the editor inside a host's window: the window on a virtual X
// server, no preferences file, and a usage-statistics service that counts what the editor
// reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "zandrel_vocrest_testing/x_parent_window.h"
#include "zandrel_vocrest_ui/counting_usage.h"

namespace zandrel_vocrest_plugin_gui::test {

class EditorHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.ok()) << "Xvfb did not start (install it with scripts/install-deps)";
        ::setenv("ZANDREL_VOCREST_PREFS", "/nonexistent/zandrel-vocrest-test/preferences.json", 1);
        zandrel_vocrest_commands::usage::set_current(usage_);
    }
    void TearDown() override { zandrel_vocrest_commands::usage::set_current(nullptr); }

    zandrel_vocrest_testing::XParentWindow host_{1300, 900};
    std::shared_ptr<zandrel_vocrest_commands::usage::CountingService> usage_ =
        std::make_shared<zandrel_vocrest_commands::usage::CountingService>();
};

}  // namespace zandrel_vocrest_plugin_gui::test
