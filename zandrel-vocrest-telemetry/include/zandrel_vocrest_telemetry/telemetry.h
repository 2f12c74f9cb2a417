// The process-wide usage-statistics service. Front ends obtain it with `shared_in` when they
// start; the editor reaches it only through `current`. Counting methods change the service's
// state (nothing is collected unless the environment permits it and the user consents); one
// worker thread, "Zandrel Vocrest telemetry", wakes every second, accounts active time,
// decides when a body is due and hands bodies to the sender.
//
// Every method may be called from any thread. Counting methods take one mutex and do no
// input or output apart from the breadcrumb write, at most once a second; only the worker
// posts. `shutdown` is bounded to about a second; `flush_now` waits at most 15 seconds.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/options.h"
#include "zandrel_vocrest_telemetry/sender.h"

namespace zandrel_vocrest_telemetry {

using contract::ErrorKind;
using options::Options;
using options::Permission;

namespace detail {
struct Inner;
}

/// One usage-statistics service, shared by handle (`std::shared_ptr`): it lives while any
/// caller holds one, and the last handle dropped shuts it down.
class Telemetry {
public:
    /// A service that posts through the system's `curl`.
    static std::shared_ptr<Telemetry> create(Options options);
    /// A service that posts through `transport`.
    static std::shared_ptr<Telemetry> with_transport(Options options, std::shared_ptr<sender::Transport> transport);

    Telemetry(const Telemetry&) = delete;
    Telemetry& operator=(const Telemetry&) = delete;
    /// Runs `shutdown`.
    ~Telemetry();

    std::filesystem::path telemetry_folder() const;
    bool is_enabled() const;
    bool is_counting() const;
    Permission permission() const;

    /// Switches the user's consent; off drops the counts and failures not yet sent.
    void set_user_enabled(bool enabled);
    /// Reads the consent again from the preferences file, when the options name one.
    void reload_preferences();

    /// Asks the worker for a collection now and waits for it (at most 15 seconds); returns at
    /// once when there is no worker or nothing is counted.
    void flush_now();
    /// Ends the service once: spools and posts a final report when one is worth making,
    /// stops the worker. Further calls do nothing.
    void shutdown();

    /// {"clientId", "counting", "enabled", "failed", "lastProblem", "permission", "posted",
    /// "waiting"}.
    zandrel_vocrest_json::Value status() const;

    // ---- counting --------------------------------------------------------------------
    /// One plug-in instance (or the standalone application) more; the first one of the
    /// process names the host of `app_open` (through the host table).
    void instance_created(std::string_view host_name);
    void instance_destroyed();
    void editor_opened();
    void editor_closed();
    /// The user did something in an editor window now.
    void activity();
    void count(std::string_view category, std::string_view feature);
    void count_known(std::string_view category, std::string_view name);
    /// One use of a command in the category "command"; a repeat within the repeat window of
    /// the previous call of the same feature is not counted.
    void count_command(std::string_view name);
    void count_failure(std::string_view category, std::string_view feature, ErrorKind kind);
    void count_known_failure(std::string_view category, std::string_view name, ErrorKind kind);
    void count_command_failure(std::string_view name, ErrorKind kind);
    /// The cleaned name when it is one of the known names, else "other".
    std::string known_name(std::string_view name) const;

private:
    struct Worker;
    explicit Telemetry(std::shared_ptr<detail::Inner> inner);
    void start_worker();

    std::shared_ptr<detail::Inner> inner_;
    std::mutex worker_mutex_;
    std::shared_ptr<Worker> worker_;
};

/// The process's service: the live one when there is one (the new options are then
/// ignored), else a new one from `Options::from_environment`.
std::shared_ptr<Telemetry> shared_in(std::filesystem::path folder, std::optional<std::filesystem::path> preferences_file,
                                     std::string version, zandrel_vocrest_math::front_end::FrontEnd format,
                                     std::vector<std::string> known_names);
/// The same with options already made.
std::shared_ptr<Telemetry> shared_with(Options options);
/// The live service, or null.
std::shared_ptr<Telemetry> current();

}  // namespace zandrel_vocrest_telemetry
