// A usage-statistics service for tests: it records what the editor's hooks report.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/usage.h"

namespace zandrel_vocrest_commands::usage {

// Public members hold the calls in the order they came, unfiltered and with duplicates kept, so a
// test can compare them directly. The string views are copied into owned strings, so a record
// stays valid after the caller's buffer is gone.
struct CountingService : Service {
    int activities = 0;
    int opened = 0;
    int closed = 0;
    std::vector<std::string> commands;
    std::vector<std::pair<std::string, FailureKind>> failures;
    std::vector<std::pair<std::string, std::string>> known;
    std::vector<std::tuple<std::string, std::string, FailureKind>> known_failures;
    void activity() override { ++activities; }
    void count_command(std::string_view name) override { commands.emplace_back(name); }
    void count_command_failure(std::string_view name, FailureKind kind) override { failures.emplace_back(name, kind); }
    void count_known(std::string_view category, std::string_view name) override { known.emplace_back(category, name); }
    void count_known_failure(std::string_view category, std::string_view name, FailureKind kind) override {
        known_failures.emplace_back(category, name, kind);
    }
    void editor_opened() override { ++opened; }
    void editor_closed() override { ++closed; }
    // Ignored: calls are recorded whether or not the user has turned the statistics on.
    void set_user_enabled(bool) override {}
};

}  // namespace zandrel_vocrest_commands::usage
