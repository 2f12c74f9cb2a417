// The loop of a worker thread that passes over its work at a fixed pause until told to stop:
// the plug-in engine's worker and the standalone application's worker run the same loop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

namespace zandrel_vocrest_engine {

/// Names the calling thread `name`, then runs `step` and pauses `interval` until `stop` is
/// set (it is read before each step). A step that throws is traced ("worker step failed: "
/// and the exception's text) and the loop goes on.
void run_steps(std::string_view name, const std::atomic<bool>& stop, std::chrono::milliseconds interval,
               const std::function<void()>& step) noexcept;

}  // namespace zandrel_vocrest_engine
