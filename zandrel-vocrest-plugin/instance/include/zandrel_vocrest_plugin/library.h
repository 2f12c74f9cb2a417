// A plug-in library's life in a host process, the same for every plug-in format: kept loaded
// once an instance exists, the compute pool shut down when the host unloads it, usage
// statistics joined per instance.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "zandrel_vocrest_math/front_end.h"

namespace zandrel_vocrest_telemetry {
class Telemetry;
}

namespace zandrel_vocrest_plugin {

using zandrel_vocrest_math::front_end::FrontEnd;

}  // namespace zandrel_vocrest_plugin

namespace zandrel_vocrest_plugin::library {

/// Where a binding wants its library trace lines; null writes none.
using TraceSink = void (*)(std::string_view line) noexcept;

/// Once per process: opens the library that holds this function again with RTLD_NOW and
/// RTLD_NODELETE and keeps the handle, so the host can never unmap it while threads of ours
/// may still run. Traces "library pinned in memory: true" (or false) to `trace` the first time.
void pin_library(TraceSink trace = nullptr) noexcept;

/// Shuts the compute pool down, waiting at most `timeout` for its threads; traces
/// "library exit: detection threads ended={}" and answers whether they all ended.
bool library_exit(std::chrono::nanoseconds timeout, TraceSink trace = nullptr) noexcept;

/// Starts or joins the process's usage-statistics service for `format` (VST3 or CLAP) and
/// reports one instance created for the host running this process; the editor's usage hooks
/// then report to it. Null when it cannot be started.
std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> start_usage(FrontEnd format) noexcept;

}  // namespace zandrel_vocrest_plugin::library
