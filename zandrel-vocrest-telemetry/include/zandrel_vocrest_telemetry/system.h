// The few system services usage statistics need: process ids and liveness, secure random
// bytes, the monotonic seconds of the service, and the name of the application that runs
// the code (the plug-in's host).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zandrel_vocrest_telemetry::system {

std::uint32_t current_process_id();

/// Whether a process with that id exists: a probe with no signal succeeds, or is refused for
/// lack of permission.
bool is_process_running(std::uint32_t pid);

/// Fills `buffer` from the system's cryptographic random source; false when it failed.
bool secure_random_bytes(std::span<std::uint8_t> buffer);

/// Seconds on the monotonic clock since a process-wide base instant, taken at the first call.
double steady_seconds();

/// The host label of the running executable's file name (`host_description_for`); "other"
/// when the executable's path cannot be read.
std::string detect_host();

/// The label of the first row of the host table whose pattern occurs in the name with its
/// ASCII letters lower-cased ("Live 12" is "Ableton Live"); "other" when none does.
std::string host_description_for(std::string_view name);

/// Sets the calling thread's name as far as the platform allows (Linux keeps 15 bytes: the
/// longest prefix that fits is set).
void set_thread_name(std::string_view name);

}  // namespace zandrel_vocrest_telemetry::system
