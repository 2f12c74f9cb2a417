// The editor's and the front ends' hooks into usage statistics. Each hook looks up the
// process-wide service and does nothing without one; the hooks decide what is reported (which
// names, under which category, with which failure kind, and which failures are none), the
// service decides whether anything is sent.
//
// The service is the telemetry component's process-wide one, reached through an adapter;
// `set_current` installs another (a test's counter) in its place.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/telemetry.h"

namespace zandrel_vocrest_commands::usage {

using FailureKind = zandrel_vocrest_telemetry::contract::ErrorKind;

/// What the hooks need of the usage-statistics service. Implementations synchronise themselves;
/// the hooks call them from the editor's thread, the host's threads and the command-server threads.
class Service {
public:
    virtual ~Service() = default;
    virtual void activity() = 0;
    virtual void count_command(std::string_view name) = 0;
    virtual void count_command_failure(std::string_view name, FailureKind kind) = 0;
    virtual void count_known(std::string_view category, std::string_view name) = 0;
    virtual void count_known_failure(std::string_view category, std::string_view name, FailureKind kind) = 0;
    virtual void editor_opened() = 0;
    virtual void editor_closed() = 0;
    virtual void set_user_enabled(bool enabled) = 0;
};

/// Installs a service in place of the telemetry service (null: the telemetry service again).
void set_current(std::shared_ptr<Service> service);
/// The installed service, else the live telemetry service behind an adapter, else null.
std::shared_ptr<Service> current();

/// The version usage statistics report.
inline constexpr std::string_view version = "0.6.3";

/// Creates or joins the process-wide telemetry service for a front end (VST3, CLAP or the
/// standalone) and reports one new instance. The caller keeps the handle for the instance's
/// life.
std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> start(zandrel_vocrest_math::front_end::FrontEnd format);
/// The names counted under their own name: every command of the table, those the front ends
/// answer themselves included.
std::vector<std::string> known_command_names();

void activity();
void editor_opened();
void editor_closed();
void set_enabled(bool enabled);
void count_command(std::string_view name);
/// Counts a failed editor command under its failure kind, unless the failure is not counted.
void count_command_failure(std::string_view name, const zandrel_vocrest_commands::CmdError& error);
/// A command that arrived through an instance's command channel, under "rpc"; a cancellation
/// or "nothing to undo" (or redo) is a use, not a failure.
void count_channel_command(std::string_view name, const CmdResult<zandrel_vocrest_json::Value>& result);
/// The failure kind of a command error, or none for errors that are not failures (nothing to
/// undo, cancellations).
std::optional<FailureKind> failure_kind(const zandrel_vocrest_commands::CmdError& error);

}  // namespace zandrel_vocrest_commands::usage
