/*
 * Holds the one registered usage service and forwards editor events and command failures to it.
 * Each call takes its own shared_ptr copy under the mutex and uses it after unlocking, so
 * replacing the service cannot destroy it in the middle of a call. Without a service, events are
 * dropped.
 */
#include "zandrel_vocrest_ui/usage.h"

#include <mutex>

namespace zandrel_vocrest_ui::usage {
namespace {

std::mutex registry_mutex;
std::shared_ptr<Service> registered;

using Kind = zandrel_vocrest_commands::CmdError::Kind;

// No value means the error is not counted: nothing to undo and a cancel are not failures. The
// cancel test comes first, so a cancel's payload is never classified as a message.
std::optional<FailureKind> kind_with(Service& service, const zandrel_vocrest_commands::CmdError& error) {
    switch (error.kind) {
        case Kind::unknown_command:
        case Kind::invalid_args: return FailureKind::invalid_input;
        case Kind::nothing_to_undo: return std::nullopt;
        case Kind::failed:
            if (service.is_cancel(error.payload)) return std::nullopt;
            return service.kind_from_message(error.payload);
    }
    return std::nullopt;
}

}  // namespace

void set_current(std::shared_ptr<Service> service) {
    std::lock_guard lock(registry_mutex);
    registered = std::move(service);
}

std::shared_ptr<Service> current() {
    std::lock_guard lock(registry_mutex);
    return registered;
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

void count_command_failure(std::string_view name, const zandrel_vocrest_commands::CmdError& error) {
    auto s = current();
    if (!s) return;
    if (const auto kind = kind_with(*s, error)) s->count_command_failure(name, *kind);
}

std::optional<FailureKind> failure_kind(const zandrel_vocrest_commands::CmdError& error) {
    auto s = current();
    // Reading a failed command's payload needs the service; these two kinds do not, and answer as
    // in kind_with.
    if (!s) {
        if (error.kind == Kind::unknown_command || error.kind == Kind::invalid_args) return FailureKind::invalid_input;
        return std::nullopt;
    }
    return kind_with(*s, error);
}

}  // namespace zandrel_vocrest_ui::usage
