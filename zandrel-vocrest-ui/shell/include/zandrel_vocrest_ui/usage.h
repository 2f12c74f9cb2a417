// The editor's hooks into usage statistics. Each hook looks up the process-wide service and
// does nothing without one. The service itself lives in the telemetry component; until a front
// end installs an adapter over it (`set_current`), every hook is a no-op.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "zandrel_vocrest_commands/cmd_error.h"

namespace zandrel_vocrest_ui::usage {

enum class FailureKind : std::uint8_t { io, timeout, invalid_input, plugin_load, render, network, internal };

/// What the hooks need of the usage-statistics service. Implementations synchronise themselves;
/// the hooks call them from the editor's thread and the command-server threads.
class Service {
public:
    virtual ~Service() = default;
    virtual void activity() = 0;
    virtual void count_command(std::string_view name) = 0;
    virtual void count_command_failure(std::string_view name, FailureKind kind) = 0;
    virtual void editor_opened() = 0;
    virtual void editor_closed() = 0;
    virtual void set_user_enabled(bool enabled) = 0;
    /// The service's rule for the failure kind of an error text.
    virtual FailureKind kind_from_message(std::string_view text) = 0;
    /// The service's rule for whether an error text names a cancellation.
    virtual bool is_cancel(std::string_view text) = 0;
};

/// Installs the process-wide service (none: the hooks do nothing). Any thread.
void set_current(std::shared_ptr<Service> service);
/// The process-wide service, or null. Any thread.
std::shared_ptr<Service> current();

void activity();
void editor_opened();
void editor_closed();
void set_enabled(bool enabled);
void count_command(std::string_view name);
/// Counts a failed editor command under its failure kind, unless the failure is not counted.
void count_command_failure(std::string_view name, const zandrel_vocrest_commands::CmdError& error);
/// The failure kind of a command error, or none for errors that are not failures (nothing to
/// undo, cancellations). Without a service, kinds of failures with a text are not known: none.
std::optional<FailureKind> failure_kind(const zandrel_vocrest_commands::CmdError& error);

}  // namespace zandrel_vocrest_ui::usage
