// What decides whether usage statistics may be collected, and under which identity: the
// service's options, the environment's verdict, the user's consent in the preferences file,
// the anonymous client id kept in "id.txt" and the install age derived from that file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/front_end.h"

namespace zandrel_vocrest_telemetry::options {

using zandrel_vocrest_math::front_end::FrontEnd;

/// The environment's verdict on usage statistics. `build` is a build that carries no
/// endpoint settings and was given no endpoint address: nothing can be sent.
enum class Permission { allowed, environment, tool, build };

/// "allowed", "environment", "tool" or "build": the texts of the status object.
std::string_view permission_text(Permission permission);

/// The options a service is created with, fixed for its life. Plain data.
struct Options {
    std::filesystem::path folder;                          // holds the "telemetry" folder
    std::optional<std::filesystem::path> preferences_file;  // holds `send_usage_statistics`
    std::string version;                                   // "0.6.3"
    FrontEnd format = FrontEnd::standalone;                // reported through `known_format`
    std::vector<std::string> known_names;                  // counted under their own name
    std::string telemetry_setting;                         // ZANDREL_VOCREST_TELEMETRY, untrimmed
    std::string url_override;                              // ZANDREL_VOCREST_TELEMETRY_URL
    bool tool_process = false;                             // started by the build tool
    double first_send_delay_seconds = 10.0;
    double send_interval_seconds = 1200.0;
    std::uint64_t max_bodies = 200;
    double repeat_window_seconds = 0.3;

    /// Copies the arguments and reads the two telemetry variables and the build tool's marker
    /// from the environment.
    static Options from_environment(std::filesystem::path folder,
                                    std::optional<std::filesystem::path> preferences_file,
                                    std::string version, FrontEnd format,
                                    std::vector<std::string> known_names);
};

/// "0", "no", "off", "false" (trimmed, any case) give `environment`; "1", "yes", "on",
/// "true", "debug" give `allowed` even in a build-tool process; anything else gives `tool`
/// in a build-tool process and `allowed` elsewhere.
Permission permission_from_environment(std::string_view setting, bool tool_process);

/// Whether the setting, trimmed, is "debug" in any case.
bool debug_from_environment(std::string_view setting);

/// Whether the build tool's marker is in the environment (the test driver of the build sets
/// CTEST_INTERACTIVE_DEBUG_MODE, or DASHBOARD_TEST_FROM_CTEST on a dashboard).
bool is_tool_process();

/// The format's text in the reports: a plug-in format's own text (`front_end::name`), and
/// "standalone" for any other front end.
std::string_view known_format(FrontEnd format);

/// The user's consent in the preferences file. A missing file, or a file without the member
/// `send_usage_statistics`, gives consent; a file that exists but cannot be read, is not a
/// JSON object, or holds anything but a boolean there, gives none.
bool read_send_usage_statistics(const std::filesystem::path& path);

/// The trimmed content of "id.txt" in `folder` when it is a client id (at least 16
/// hexadecimal digits of either case); nothing otherwise.
std::optional<std::string> stored_client_id(const std::filesystem::path& folder);

/// The client id kept in "id.txt" in `folder`: its trimmed content when that is at least 16
/// hexadecimal digits, else a new id of 32 lower-case digits, written there when possible.
std::string client_id_in(const std::filesystem::path& folder);

/// The install-age bucket of an age in whole seconds: "d0" below a day, "d1_6" below a week,
/// "d7_29" below 30 days, "d30_plus" beyond; a negative age is "d0".
std::string_view install_age_bucket(std::int64_t age_seconds);

/// The install-age bucket of the file at `path`, from its creation time (its modification
/// time where the file system keeps none) at `now`; "d0" when the file cannot be examined
/// or its time lies in the future.
std::string install_age(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

}  // namespace zandrel_vocrest_telemetry::options
