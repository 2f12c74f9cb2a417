// The sender: posts usage-statistics bodies through a transport (by default the system's
// `curl`), keeps what could not be posted in the process's own spool file, and posts the
// spool files of processes that have ended. Bodies older than 72 hours are dropped.
//
// Only the telemetry worker thread (and, once, the thread that shuts the service down) calls
// a `Sender`; `status()` is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_telemetry::sender {

using zandrel_vocrest_math::Result;

/// One way of posting a body to an address.
class Transport {
public:
    virtual ~Transport() = default;
    /// Succeeds when the body was delivered; the error text says why not.
    virtual Result<void> post(std::string_view url, std::string_view body) = 0;
};

/// Posts by running `curl`: the options on its command line, the address in a config read
/// from a pipe (`-K /dev/fd/3`, so that no query reaches the process list), the body on its
/// standard input. Only http and https addresses are followed.
///
/// Error texts: "curl is not available", "curl did not finish", "telemetry address holds a
/// control character", the first line curl wrote to standard error, or "curl exited with {}".
class HttpTransport final : public Transport {
public:
    /// The system's curl, at its absolute path, with a limit of 10 seconds.
    HttpTransport() = default;
    HttpTransport(std::string program, std::uint64_t timeout_seconds)
        : program_(std::move(program)), timeout_seconds_(timeout_seconds) {}

    Result<void> post(std::string_view url, std::string_view body) override;

private:
    std::string program_ = "/usr/bin/curl";
    std::uint64_t timeout_seconds_ = 10;
};

/// The endpoint settings compiled into this build (empty when configured without them).
struct BuildEndpoint {
    std::string base;
    std::string measurement_id;
    std::string api_secret;
};
BuildEndpoint build_endpoint();

/// The address bodies are posted to. With an override: the override with "measurement_id"
/// added as a query parameter, never the API secret. Without one: the built-in endpoint with
/// "?measurement_id=" and "&api_secret="; empty when the build lacks any of the three.
std::string endpoint_url(std::string_view override_url, const BuildEndpoint& build);

/// `text` with the value of every "api_secret=" removed, so that it can be shown.
std::string without_secret(std::string_view text);

/// The non-blank lines of a file (missing or unreadable: none), invalid UTF-8 replaced.
std::vector<std::string> read_lines(const std::filesystem::path& path);

/// Appends each line and a line feed, creating the file and its folders; errors are ignored.
void append_lines(const std::filesystem::path& path, std::span<const std::string> lines);

/// Replaces the file by the lines through a ".tmp" file and a rename; errors are ignored.
void replace_lines(const std::filesystem::path& path, std::span<const std::string> lines);

/// The decimal process id right after `prefix` in `name`; 0 when there is none or it does
/// not fit 32 bits.
std::uint32_t pid_from_name(std::string_view name, std::string_view prefix);

/// The lines whose body is less than 72 hours older than `now_micros`, of those the last 200.
std::vector<std::string> still_wanted(std::span<const std::string> lines, std::int64_t now_micros);

/// Tells whether a process id still runs.
using RunningTest = std::function<bool(std::uint32_t)>;

/// Claims the spool files in `folder` that no running process owns, by renaming each to
/// "sending-{own_pid}-{base name}"; returns the new paths in the order claimed.
std::vector<std::filesystem::path> claim_leftovers(const std::filesystem::path& folder, std::uint32_t own_pid,
                                                   const RunningTest& running);

/// Counts of one sender: the last failure's text (empty until one), posts that succeeded and
/// posts that failed.
struct SendStatus {
    std::string last_problem;
    std::uint64_t posted = 0;
    std::uint64_t failed = 0;
};

class Sender {
public:
    Sender(std::string url, std::filesystem::path folder, bool debug, std::shared_ptr<Transport> transport);

    /// folder/"spool-{pid}.jsonl" of the current process.
    std::filesystem::path own_spool() const;

    /// Posts one body and counts the outcome; in debug mode the body is first appended to
    /// "sent.jsonl". Returns whether the post succeeded.
    bool post_and_count(std::string_view body);
    /// `post_and_count`, spooling the body when the post failed.
    bool post_or_spool(const std::string& body);
    void spool(std::span<const std::string> lines);
    void drain_own_spool();
    /// Posts each wanted line of the file once; keeps the lines that failed, removes the file
    /// when none did.
    void drain_file(const std::filesystem::path& path);
    /// Claims the spool files of ended processes and drains each.
    void send_leftovers();

    SendStatus status() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::string url_;
    std::filesystem::path folder_;
    bool debug_ = false;
    std::shared_ptr<Transport> transport_;
    mutable std::mutex status_mutex_;
    SendStatus status_;
};

}  // namespace zandrel_vocrest_telemetry::sender
