#include "zandrel_vocrest_telemetry/options.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "text_util.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_telemetry/system.h"

namespace zandrel_vocrest_telemetry::options {

namespace fs = std::filesystem;

namespace {

// A variable's value; empty when it is unset or not valid UTF-8.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !zandrel_vocrest_math::text::is_utf8(value)) return {};
    return value;
}

bool is_hex_id(std::string_view text) {
    if (text.size() < 16) return false;
    for (char c : text)
        if (zandrel_vocrest_math::text::hex_value(c) < 0) return false;
    return true;
}

}  // namespace

std::string_view permission_text(Permission permission) {
    switch (permission) {
        case Permission::allowed: return "allowed";
        case Permission::environment: return "environment";
        case Permission::tool: return "tool";
        case Permission::build: return "build";
    }
    return "allowed";
}

Options Options::from_environment(fs::path folder, std::optional<fs::path> preferences_file, std::string version,
                                  FrontEnd format, std::vector<std::string> known_names) {
    Options options;
    options.folder = std::move(folder);
    options.preferences_file = std::move(preferences_file);
    options.version = std::move(version);
    options.format = format;
    options.known_names = std::move(known_names);
    options.telemetry_setting = variable("ZANDREL_VOCREST_TELEMETRY");
    options.url_override = variable("ZANDREL_VOCREST_TELEMETRY_URL");
    options.tool_process = is_tool_process();
    return options;
}

Permission permission_from_environment(std::string_view setting, bool tool_process) {
    const std::string word = text_util::lower_ascii(text_util::trim(setting));
    if (word == "0" || word == "no" || word == "off" || word == "false") return Permission::environment;
    if (word == "1" || word == "yes" || word == "on" || word == "true" || word == "debug") return Permission::allowed;
    return tool_process ? Permission::tool : Permission::allowed;
}

bool debug_from_environment(std::string_view setting) {
    return text_util::lower_ascii(text_util::trim(setting)) == "debug";
}

bool is_tool_process() {
    return std::getenv("CTEST_INTERACTIVE_DEBUG_MODE") != nullptr || std::getenv("DASHBOARD_TEST_FROM_CTEST") != nullptr;
}

std::string_view known_format(FrontEnd format) {
    namespace front_end = zandrel_vocrest_math::front_end;
    return front_end::name(front_end::is_plugin_format(format) ? format : FrontEnd::standalone);
}

bool read_send_usage_statistics(const fs::path& path) {
    const auto text = zandrel_vocrest_math::user_file::read_small(path, zandrel_vocrest_math::user_file::small_file_limit,
                                                                  zandrel_vocrest_math::user_file::Links::refuse);
    if (!text) {
        // Only a file that is not there takes the default; one that is there but cannot be
        // read (a link, a special file, one too large) says nothing we may take as consent.
        return text.error().kind == zandrel_vocrest_math::user_file::FileErrorKind::missing;
    }
    const auto value = zandrel_vocrest_json::parse(*text);
    if (!value || !value->is_object()) return false;
    const zandrel_vocrest_json::Value* consent = value->find("send_usage_statistics");
    if (consent == nullptr) return true;
    if (const bool* flag = consent->if_bool()) return *flag;
    return false;
}

std::optional<std::string> stored_client_id(const fs::path& folder) {
    // An empty or damaged file (a full disk while it was written) counts as none.
    const std::string text = text_util::read_file(folder / "id.txt").value_or(std::string());
    const std::string_view trimmed = text_util::trim(text);
    if (!is_hex_id(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::string client_id_in(const fs::path& folder) {
    if (std::optional<std::string> stored = stored_client_id(folder)) return *std::move(stored);
    const fs::path file = folder / "id.txt";
    std::error_code error;

    std::array<std::uint8_t, 16> bytes{};
    if (!system::secure_random_bytes(bytes)) {
        // No random source: an id from the clock and the process, used for this service only.
        const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(ticks >> (8 * i));
        const std::uint32_t pid = system::current_process_id();
        for (std::size_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
        return zandrel_vocrest_math::text::hex(bytes);
    }
    const std::string id = zandrel_vocrest_math::text::hex(bytes);
    fs::create_directories(folder, error);
    (void)text_util::replace_file(file, id);
    return id;
}

std::string_view install_age_bucket(std::int64_t age_seconds) {
    if (age_seconds < 86400) return "d0";
    if (age_seconds < 604800) return "d1_6";
    if (age_seconds < 2592000) return "d7_29";
    return "d30_plus";
}

std::string install_age(const fs::path& path, std::chrono::system_clock::time_point now) {
    std::int64_t seconds = 0, nanoseconds = 0;
#if defined(__linux__)
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return "d0";
    // The creation time where the file system keeps one, else the modification time.
    const struct statx_timestamp* stamp = nullptr;
    if ((info.stx_mask & STATX_BTIME) != 0)
        stamp = &info.stx_btime;
    else if ((info.stx_mask & STATX_MTIME) != 0)
        stamp = &info.stx_mtime;
    if (stamp == nullptr) return "d0";
    seconds = stamp->tv_sec;
    nanoseconds = stamp->tv_nsec;
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "d0";
    seconds = info.st_mtime;
#endif
    const auto made = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
    if (made > now) return "d0";
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - made).count();
    return std::string(install_age_bucket(age));
}

}  // namespace zandrel_vocrest_telemetry::options
