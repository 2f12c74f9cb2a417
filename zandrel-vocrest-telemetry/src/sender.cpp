#include "zandrel_vocrest_telemetry/sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "fd_util.h"
#include "text_util.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/curl.h"
#include "zandrel_vocrest_telemetry/system.h"

namespace zandrel_vocrest_telemetry::sender {

namespace fs = std::filesystem;
using fd_util::write_all;
using zandrel_vocrest_math::fail;

namespace {

constexpr std::int64_t keep_micros = 259'200'000'000;  // 72 hours
constexpr std::size_t keep_lines = 200;
constexpr std::size_t problem_limit = 200;
// A spool is read from its end up to this size: its newest lines, far more than `keep_lines`.
constexpr std::uint64_t spool_read_limit = std::uint64_t{1} << 20;

// The first line of curl's standard error that is not blank, trimmed and cut.
std::string first_problem_line(std::string_view err) {
    const std::string text = zandrel_vocrest_math::text::utf8_or_replaced(err);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = text_util::trim(rest.substr(0, end));
        if (!line.empty()) return text_util::first_chars(line, problem_limit);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return {};
}

std::string file_name_of(const fs::path& path) {
    return zandrel_vocrest_math::text::utf8_or_replaced(path.filename().string());
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- transport --------------------------------------------------------------

Result<void> HttpTransport::post(std::string_view url, std::string_view body) {
    if (curl::has_control_character(url)) return fail("telemetry address holds a control character");
    curl::Request request;
    request.program = program_;
    request.options = {"--silent", "--show-error", "--fail", "--max-time", std::to_string(timeout_seconds_),
                       "--proto", "=http,https", "-X", "POST", "-H", "Content-Type: application/json",
                       "--data-binary", "@-"};
    request.url = std::string(url);
    request.input = std::string(body);
    request.timeout_seconds = timeout_seconds_;
    const auto outcome = curl::run(request);
    if (!outcome) return fail("curl is not available");
    if (!outcome->finished) return fail("curl did not finish");
    if (outcome->exit_status == 0) return zandrel_vocrest_math::ok();
    std::string problem = first_problem_line(outcome->errors);
    if (problem.empty()) problem = "curl exited with " + std::to_string(outcome->exit_status);
    return fail(std::move(problem));
}

// ---- addresses and files ----------------------------------------------------

std::string endpoint_url(std::string_view override_url, const BuildEndpoint& build) {
    if (!override_url.empty()) {
        // A receiver of one's own: it gets the measurement id to tell streams apart, never
        // the secret of the built-in endpoint.
        std::string url(override_url);
        if (build.measurement_id.empty()) return url;
        url += url.find('?') == std::string::npos ? '?' : '&';
        return url + "measurement_id=" + build.measurement_id;
    }
    if (build.base.empty() || build.measurement_id.empty() || build.api_secret.empty()) return {};
    return build.base + "?measurement_id=" + build.measurement_id + "&api_secret=" + build.api_secret;
}

std::string without_secret(std::string_view text) {
    constexpr std::string_view key = "api_secret=";
    std::string out;
    std::size_t index = 0;
    while (true) {
        const std::size_t found = text.find(key, index);
        if (found == std::string_view::npos) break;
        out.append(text.substr(index, found + key.size() - index));
        index = found + key.size();
        while (index < text.size() && std::string_view("&#\"' \t\r\n<>;,").find(text[index]) == std::string_view::npos)
            ++index;
    }
    out.append(text.substr(index));
    return out;
}

std::vector<std::string> read_lines(const fs::path& path) {
    namespace user_file = zandrel_vocrest_math::user_file;
    // Only a regular file, never through a link, and only its newest lines: a huge left-over
    // spool costs no more than the limit.
    auto bytes = user_file::read_tail(path, spool_read_limit, user_file::Links::refuse);
    if (!bytes) return {};
    std::string_view tail = *bytes;
    if (tail.size() == spool_read_limit) {
        // The first line was cut where the read began.
        const std::size_t end = tail.find('\n');
        tail = end == std::string_view::npos ? std::string_view() : tail.substr(end + 1);
    }
    const std::string text = zandrel_vocrest_math::text::utf8_or_replaced(tail);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!text_util::trim(line).empty()) lines.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

void append_lines(const fs::path& path, std::span<const std::string> lines) {
    if (lines.empty()) return;
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    // A link planted at the spool's name is not written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    write_all(fd, text);
    ::close(fd);
}

void replace_lines(const fs::path& path, std::span<const std::string> lines) {
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    (void)text_util::replace_file(path, text);
}

std::uint32_t pid_from_name(std::string_view name, std::string_view prefix) {
    if (!starts_with(name, prefix)) return 0;
    std::uint64_t pid = 0;
    bool any = false;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') break;
        any = true;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
        if (pid > UINT32_MAX) return 0;
    }
    return any ? static_cast<std::uint32_t>(pid) : 0;
}

std::vector<std::string> still_wanted(std::span<const std::string> lines, std::int64_t now_micros) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        const std::int64_t stamp = contract::timestamp_of(line);
        if (stamp > 0 && now_micros - stamp < keep_micros) kept.push_back(line);
    }
    if (kept.size() > keep_lines) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep_lines));
    return kept;
}

std::vector<fs::path> claim_leftovers(const fs::path& folder, std::uint32_t own_pid, const RunningTest& running) {
    std::vector<fs::path> claimed;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return claimed;
    const std::string own_spool = "spool-" + std::to_string(own_pid) + ".jsonl";
    for (const fs::directory_entry& entry : entries) {
        // A link is not followed: its target's lines are not ours to post.
        std::error_code type_error;
        if (!fs::is_regular_file(entry.symlink_status(type_error))) continue;
        const std::string name = file_name_of(entry.path());
        if (name.size() < 6 || name.substr(name.size() - 6) != ".jsonl") continue;
        if (starts_with(name, "spool-")) {
            if (name == own_spool) continue;
            const std::uint32_t pid = pid_from_name(name, "spool-");
            if (pid != 0 && running(pid)) continue;
        } else if (starts_with(name, "sending-")) {
            const std::uint32_t pid = pid_from_name(name, "sending-");
            if (pid == own_pid || running(pid)) continue;
        } else {
            continue;
        }
        // Earlier claims are stripped, so that a name carries only its latest owner.
        std::string_view base = name;
        while (starts_with(base, "sending-")) {
            const std::size_t dash = base.find('-', 8);
            base = dash == std::string_view::npos ? std::string_view() : base.substr(dash + 1);
        }
        const fs::path target = folder / ("sending-" + std::to_string(own_pid) + "-" + std::string(base));
        std::error_code rename_error;
        fs::rename(entry.path(), target, rename_error);
        if (!rename_error) claimed.push_back(target);
    }
    return claimed;
}

// ---- sender -----------------------------------------------------------------

Sender::Sender(std::string url, fs::path folder, bool debug, std::shared_ptr<Transport> transport)
    : url_(std::move(url)), folder_(std::move(folder)), debug_(debug), transport_(std::move(transport)) {}

fs::path Sender::own_spool() const { return folder_ / ("spool-" + std::to_string(system::current_process_id()) + ".jsonl"); }

bool Sender::post_and_count(std::string_view body) {
    Result<void> posted = url_.empty() ? Result<void>(fail("no telemetry address in this build"))
                                       : transport_->post(url_, body);
    if (debug_) {
        const std::string line(body);
        append_lines(folder_ / "sent.jsonl", std::span(&line, 1));
    }
    std::lock_guard lock(status_mutex_);
    if (posted) {
        ++status_.posted;
    } else {
        ++status_.failed;
        // The transport's text may quote the address, and with it the secret.
        status_.last_problem = without_secret(posted.error().text());
    }
    return posted.has_value();
}

bool Sender::post_or_spool(const std::string& body) {
    const bool posted = post_and_count(body);
    if (!posted) spool(std::span(&body, 1));
    return posted;
}

void Sender::spool(std::span<const std::string> lines) { append_lines(own_spool(), lines); }

void Sender::drain_own_spool() { drain_file(own_spool()); }

void Sender::drain_file(const fs::path& path) {
    std::error_code ignored;
    const std::vector<std::string> lines = read_lines(path);
    if (lines.empty()) {
        fs::remove(path, ignored);
        return;
    }
    std::vector<std::string> retained;
    for (const std::string& line : still_wanted(lines, contract::now_micros()))
        if (!post_and_count(line)) retained.push_back(line);
    if (retained.empty())
        fs::remove(path, ignored);
    else
        replace_lines(path, retained);
}

void Sender::send_leftovers() {
    for (const fs::path& path : claim_leftovers(folder_, system::current_process_id(), system::is_process_running))
        drain_file(path);
}

SendStatus Sender::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

}  // namespace zandrel_vocrest_telemetry::sender
