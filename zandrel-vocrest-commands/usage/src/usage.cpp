/*
 * Turns editor and channel events into calls on whichever statistics service is current. Each hook
 * fetches the service anew through `current()`, so a replacement takes effect from the next call.
 * Failures pass through `failure_kind` first, which sorts them into a reportable kind or drops
 * them. `start` is the separate entry for front ends: it sets up the telemetry service that the
 * hooks then find.
 */
#include "zandrel_vocrest_commands/usage.h"

#include <mutex>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_telemetry/system.h"
#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_commands/user_paths.h"

namespace zandrel_vocrest_commands::usage {
namespace {

namespace contract = zandrel_vocrest_telemetry::contract;
using zandrel_vocrest_telemetry::Telemetry;
using Kind = zandrel_vocrest_commands::CmdError::Kind;

// Guards `registered`, which hooks read from several threads.
std::mutex registry_mutex;
// Null means no replacement is installed and the telemetry service is used.
std::shared_ptr<Service> registered;

// The telemetry service seen through the hooks' interface; it holds the service only as long
// as the hook that made it.
class TelemetryService final : public Service {
public:
    explicit TelemetryService(std::shared_ptr<Telemetry> telemetry) : telemetry_(std::move(telemetry)) {}
    void activity() override { telemetry_->activity(); }
    void count_command(std::string_view name) override { telemetry_->count_command(name); }
    void count_command_failure(std::string_view name, FailureKind kind) override {
        telemetry_->count_command_failure(name, kind);
    }
    void count_known(std::string_view category, std::string_view name) override {
        telemetry_->count_known(category, name);
    }
    void count_known_failure(std::string_view category, std::string_view name, FailureKind kind) override {
        telemetry_->count_known_failure(category, name, kind);
    }
    void editor_opened() override { telemetry_->editor_opened(); }
    void editor_closed() override { telemetry_->editor_closed(); }
    void set_user_enabled(bool enabled) override { telemetry_->set_user_enabled(enabled); }

private:
    // Shared ownership keeps the telemetry service alive for the length of a call, even if the
    // last front end lets go of it meanwhile.
    std::shared_ptr<Telemetry> telemetry_;
};

}  // namespace

void set_current(std::shared_ptr<Service> service) {
    std::lock_guard lock(registry_mutex);
    // If this was the last owner of the previous service, that service is destroyed with the lock
    // held, so its destructor must not call `current` or `set_current`.
    registered = std::move(service);
}

// Returns an owning pointer, so the caller uses the service after the lock is released and a
// concurrent `set_current` can't destroy it mid-call. The telemetry case makes a new adapter each
// time, so two results can't be compared by address.
std::shared_ptr<Service> current() {
    {
        std::lock_guard lock(registry_mutex);
        if (registered) return registered;
    }
    if (auto telemetry = zandrel_vocrest_telemetry::current()) return std::make_shared<TelemetryService>(std::move(telemetry));
    return nullptr;
}

std::vector<std::string> known_command_names() {
    std::vector<std::string> names;
    for (const auto& spec : zandrel_vocrest_commands::registry::registry()) names.emplace_back(spec.name);
    return names;
}

std::shared_ptr<Telemetry> start(zandrel_vocrest_math::front_end::FrontEnd format) {
    const std::filesystem::path preferences = prefs::Preferences::path();
    const std::filesystem::path folder = user_paths::usage_folder(preferences);
    auto service = zandrel_vocrest_telemetry::shared_in(folder, preferences, std::string(version), format,
                                                         known_command_names());
    // Without a service nothing is reported, and the caller gets null.
    if (!service) return service;
    // The service reads only the consent member; a file that is no valid preferences record
    // says nothing we may take as consent.
    if (prefs::Preferences::read(preferences).problem) service->set_user_enabled(false);
    // The standalone has no host and reports its own name; a plug-in reports the host it detects.
    service->instance_created(format == zandrel_vocrest_math::front_end::FrontEnd::standalone
                                  ? std::string("zandrel-vocrest")
                                  : zandrel_vocrest_telemetry::system::detect_host());
    return service;
}

void activity() {
    if (auto s = current()) s->activity();
}
void editor_opened() {
    if (auto s = current()) s->editor_opened();
}
void editor_closed() {
    if (auto s = current()) s->editor_closed();
}
void set_enabled(bool enabled) {
    if (auto s = current()) s->set_user_enabled(enabled);
}
void count_command(std::string_view name) {
    if (auto s = current()) s->count_command(name);
}

std::optional<FailureKind> failure_kind(const zandrel_vocrest_commands::CmdError& error) {
    switch (error.kind) {
        case Kind::unknown_command:
        case Kind::invalid_args: return FailureKind::invalid_input;
        case Kind::nothing_to_undo:
        case Kind::nothing_to_redo: return std::nullopt;
        // This kind carries no finer code, so the message text decides. Cancellation is tested
        // first, as it must give no kind at all.
        case Kind::failed: {
            const std::string text = error.text();
            if (contract::is_cancel(text)) return std::nullopt;
            return contract::kind_from_message(text);
        }
    }
    // Reached only for a value outside the enumerators above, which then counts as no failure.
    return std::nullopt;
}

// Counts the failure alone; the use of the command is counted by `count_command`.
void count_command_failure(std::string_view name, const zandrel_vocrest_commands::CmdError& error) {
    auto s = current();
    if (!s) return;
    if (const auto kind = failure_kind(error)) s->count_command_failure(name, *kind);
}

void count_channel_command(std::string_view name, const CmdResult<zandrel_vocrest_json::Value>& result) {
    auto s = current();
    if (!s) return;
    // Counted before the result is looked at, so a failed command adds one use and one failure,
    // while an undo with nothing to undo adds one use only.
    s->count_known("rpc", name);
    if (result) return;
    if (const auto kind = failure_kind(result.error())) s->count_known_failure("rpc", name, *kind);
}

}  // namespace zandrel_vocrest_commands::usage
