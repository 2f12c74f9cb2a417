/*
 * Asks a release address for the newest version and turns the answer into a line of status text.
 * start_check runs the given Fetch on a detached thread and passes its reply to parse_release; the
 * outcome reaches the caller only through the shared StatusCell. fetch_latest is a fetch that
 * first asks whether the environment permits the check, then leaves the curl run to fetch_from.
 * Errors travel as Result values and end as a Failed status. message reads a status and compares
 * versions only for a Found one.
 */
#include "zandrel_vocrest_ui/updates.h"

#include <cstdlib>
#include <thread>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_telemetry/curl.h"
#include "zandrel_vocrest_telemetry/options.h"

namespace zandrel_vocrest_ui::updates {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

// A release document is a few kilobytes; anything beyond this is not one.
constexpr std::size_t reply_limit = 4u << 20;
// Serves twice in fetch_from: as curl's own --max-time and as the timeout of the run around it.
constexpr std::uint64_t curl_seconds = 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and is valid only as long as that text; fetch_from
// copies it into a string at once.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view without_leading_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

// An empty piece, or one holding anything but digits after an optional "+", counts as 0, so "7"
// and "+7" give 7 and "7b" gives 0.
std::uint64_t piece_value(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, since unsigned overflow would wrap silently. With
        // value 1844674407370955161 the digit 5 still fits and gives UINT64_MAX, while 6 returns
        // 0.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// A version of a real release: at most this many dot-separated parts before any "-", each at
// most this many characters. Anything longer is a garbled reply, not a release (a million
// digits once compared as 0, so "up to date").
constexpr std::size_t most_version_parts = 6;
// Nine digits reach 999999999 at most, so a numeric part within this limit stays far from the
// overflow case in piece_value.
constexpr std::size_t most_part_characters = 9;

// Looks at the number and length of the parts only. "v1.2.3-rc1" is judged as "1.2.3";
// "1.2.3.4.5.6.7" is refused at its seventh part.
bool is_plausible_version(std::string_view version) {
    std::string_view text = without_leading_v(version);
    text = text.substr(0, text.find('-'));
    if (text.empty()) return false;
    std::size_t parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        if (++parts > most_version_parts || text.substr(0, dot).size() > most_part_characters) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

// Both addresses are macros fixed at build time. An empty API address is refused by fetch_from,
// not here.
std::string release_api_address() { return ZANDREL_VOCREST_RELEASE_API_URL; }
std::string release_page_address() { return ZANDREL_VOCREST_RELEASE_PAGE_URL; }

void start_check(Fetch fetch, std::shared_ptr<StatusCell> cell) {
    // Set before the thread exists; set later, it could overwrite a result the thread had already
    // stored.
    cell->set(Checking{});
    // The lambda owns the fetch and a shared reference to the cell, so both outlive the caller,
    // which does not wait for the thread.
    auto body = [fetch = std::move(fetch), cell]() {
        UpdateStatus next = Failed{"the check stopped unexpectedly"};
        try {
            auto reply = fetch();
            if (!reply) {
                next = Failed{reply.error().text()};
            } else if (auto found = parse_release(*reply)) {
                next = *found;
            } else {
                next = Failed{found.error().text()};
            }
        } catch (const std::exception& error) {
            next = Failed{error.what()};
        }
        cell->set(std::move(next));
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::exception& error) {
        // Without this the cell would stay at Checking when no thread can be created. The lambda
        // copied the pointer, so cell is still valid after body was moved.
        cell->set(Failed{std::string("the check could not start: ") + error.what()});
    }
}

Result<std::string> fetch_latest() {
    namespace options = zandrel_vocrest_telemetry::options;
    const char* setting = std::getenv("ZANDREL_VOCREST_TELEMETRY");
    // An unset variable is passed on as empty text, never as a null pointer. Any answer but
    // allowed returns before curl is started.
    if (options::permission_from_environment(setting != nullptr ? setting : "", options::is_tool_process()) !=
        options::Permission::allowed)
        return fail("update checks are turned off in this environment");
    return fetch_from(release_api_address(), zandrel_vocrest_telemetry::curl::system_program);
}

Result<std::string> fetch_from(std::string_view address, std::string_view program) {
    namespace curl = zandrel_vocrest_telemetry::curl;
    if (address.empty()) return fail("this build names no release address");
    if (curl::has_control_character(address)) return fail("the release address holds a control character");
    curl::Request request;
    request.program = std::string(program);
    // --fail turns an HTTP error into a non-zero exit, so an error page is not parsed as a
    // release. --show-error keeps the error text that --silent would drop, and that text becomes
    // the failure message below. --proto-redir holds redirects followed by --location to the same
    // two protocols.
    request.options = {"--silent", "--show-error", "--fail", "--location", "--max-time", std::to_string(curl_seconds),
                       "--proto", "=http,https", "--proto-redir", "=http,https",
                       "-H", "User-Agent: zandrel-vocrest", "-H", "Accept: application/vnd.github+json"};
    request.url = std::string(address);
    request.timeout_seconds = curl_seconds;
    request.output_limit = reply_limit;
    auto outcome = curl::run(request);
    if (!outcome) return fail("curl could not run: " + outcome.error().text());
    // The order of these checks picks the message: a reply cut at the limit is reported as too
    // large even if curl also did not finish or exited with an error.
    if (outcome->output_cut) return fail("the reply is larger than a release document");
    if (!outcome->finished) return fail("curl did not finish");
    if (outcome->exit_status != 0)
        return fail(std::string(trimmed(zandrel_vocrest_math::text::utf8_or_replaced(outcome->errors))));
    if (!zandrel_vocrest_math::text::is_utf8(outcome->output)) return fail("the reply is not valid UTF-8");
    return std::move(outcome->output);
}

// Only tag_name is required. A reply with "v1.4.2" gives the version "1.4.2", and a missing or
// non-string html_url falls back to the release page address.
Result<Found> parse_release(std::string_view reply) {
    auto value = zandrel_vocrest_json::parse(reply);
    if (!value) return fail("the reply could not be read: " + value.error().text());
    // The tests run left to right, so the member is looked up only in an object known to contain
    // it.
    if (!value->is_object() || !value->contains("tag_name") || !(*value)["tag_name"].is_string())
        return fail("the reply names no release");
    if (!is_plausible_version((*value)["tag_name"].as_string())) return fail("the reply's version is garbled");
    Found found;
    found.version = std::string(without_leading_v((*value)["tag_name"].as_string()));
    const bool has_page = value->contains("html_url") && (*value)["html_url"].is_string();
    found.url = has_page ? (*value)["html_url"].as_string() : release_page_address();
    return found;
}

// Drops everything from the first "-", so "v1.10.2-rc1" gives 1, 10, 2. The list is never empty:
// an empty version gives a single 0.
std::vector<std::uint64_t> version_parts(std::string_view version) {
    std::string_view text = without_leading_v(version);
    text = text.substr(0, text.find('-'));
    std::vector<std::uint64_t> parts;
    while (true) {
        const std::size_t dot = text.find('.');
        parts.push_back(piece_value(text.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

// Compares numerically from the left, so "1.10" is newer than "1.9". Missing parts count as 0,
// which makes "1.2" and "1.2.0" equal, and equal versions are not newer.
bool is_newer(std::string_view a, std::string_view b) {
    const auto pa = version_parts(a), pb = version_parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

// The visitor has one overload for each status; an alternative added to UpdateStatus without one
// does not compile. Idle gives an empty string.
std::string message(const UpdateStatus& status, std::string_view current) {
    struct Text {
        std::string_view current;
        std::string operator()(const Idle&) const { return {}; }
        std::string operator()(const Checking&) const { return "Checking for updates"; }
        std::string operator()(const Failed& failed) const { return "The update check failed: " + failed.error; }
        std::string operator()(const Found& found) const {
            if (is_newer(found.version, current)) return "Version " + found.version + " is available: " + found.url;
            return "Zandrel - Vocrest " + std::string(current) + " is up to date. The newest release is " + found.version +
                   ".";
        }
    };
    return std::visit(Text{current}, status);
}

}  // namespace zandrel_vocrest_ui::updates
