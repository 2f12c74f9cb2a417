// The update check: asks the product's code repository which release is the newest, compares
// it with the running version and keeps the answer in a status the Updates page shows as one
// line. It downloads and installs nothing. The request is made by the system's curl on a
// short-lived thread of its own, so the editor never waits for the network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_ui::updates {

/// The version this program reports and compares against.
inline constexpr std::string_view current_version = "0.6.3";

struct Idle {};
struct Checking {};
struct Failed {
    std::string error;
};
struct Found {
    std::string version;
    std::string url;
};
using UpdateStatus = std::variant<Idle, Checking, Failed, Found>;

/// The status shared by the Preferences window and every check still running; it lives as
/// long as its last holder.
struct StatusCell {
    mutable std::mutex mutex;
    UpdateStatus status = Idle{};

    UpdateStatus get() const {
        std::lock_guard lock(mutex);
        return status;
    }
    void set(UpdateStatus next) {
        std::lock_guard lock(mutex);
        status = std::move(next);
    }
};

/// Gives the reply text of the release address, or an error text.
using Fetch = std::function<zandrel_vocrest_math::Result<std::string>()>;

/// The addresses of this build: the latest-release document of the repository's REST API, and
/// the page listing its releases (named when a reply gives no page of its own).
std::string release_api_address();
std::string release_page_address();

/// Sets `Checking`, then runs `fetch` and `parse_release` on a detached thread that stores
/// `Found` or `Failed` into the cell. Returns at once.
void start_check(Fetch fetch, std::shared_ptr<StatusCell> cell);

/// The reply of this build's release address (`fetch_from` with the system's curl). Refused
/// while the environment forbids usage statistics (ZANDREL_VOCREST_TELEMETRY off, or a
/// process started by the test driver), so test runs never reach the network.
zandrel_vocrest_math::Result<std::string> fetch_latest();
/// The reply of `address` through `program` (a curl): standard output on success; curl's
/// trimmed standard error when it fails; "curl could not run: {}" when it cannot start.
zandrel_vocrest_math::Result<std::string> fetch_from(std::string_view address, std::string_view program);

/// (version, url) of a latest-release reply, or "the reply could not be read: {}" / "the reply
/// names no release" / "the reply's version is garbled" (empty, more than 6 parts before any
/// "-", or a part longer than 9 characters).
zandrel_vocrest_math::Result<Found> parse_release(std::string_view reply);
/// The numbers of a version text: leading "v"s dropped, cut at the first "-", split at ".";
/// a piece that is not a whole number that fits counts as 0.
std::vector<std::uint64_t> version_parts(std::string_view version);
/// Whether version `a` is newer than `b`, comparing their parts numerically (missing parts 0).
bool is_newer(std::string_view a, std::string_view b);
/// The line the Updates page shows for a status.
std::string message(const UpdateStatus& status, std::string_view current);

}  // namespace zandrel_vocrest_ui::updates
