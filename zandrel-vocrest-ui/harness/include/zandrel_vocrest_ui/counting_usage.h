// A usage-statistics service for tests: it counts what the editor's hooks report and names
// failure kinds by a fixed rule of its own ("permission denied" is an I/O failure, "cancelled"
// a cancellation, anything else internal).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_ui/usage.h"

namespace zandrel_vocrest_ui::usage {

struct CountingService : Service {
    int activities = 0;
    int opened = 0;
    int closed = 0;
    std::vector<std::string> commands;
    std::vector<std::pair<std::string, FailureKind>> failures;
    void activity() override { ++activities; }
    void count_command(std::string_view name) override { commands.emplace_back(name); }
    void count_command_failure(std::string_view name, FailureKind kind) override { failures.emplace_back(name, kind); }
    void editor_opened() override { ++opened; }
    void editor_closed() override { ++closed; }
    void set_user_enabled(bool) override {}
    FailureKind kind_from_message(std::string_view text) override {
        return text.find("permission denied") != std::string_view::npos ? FailureKind::io : FailureKind::internal;
    }
    bool is_cancel(std::string_view text) override { return text.find("cancelled") != std::string_view::npos; }
};

}  // namespace zandrel_vocrest_ui::usage
