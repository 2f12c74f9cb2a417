// The one way this system talks HTTP: the system's `curl` run as a child process at its
// absolute path, with an argument array (no shell), the address in a config read from a pipe
// (`-K /dev/fd/3`, so that no address or query reaches the process list), a request body on
// its standard input, and its standard output and standard error captured.
//
// Usage statistics post through it; the editor's update check reads the newest release with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_telemetry::curl {

/// The system's curl.
inline constexpr std::string_view system_program = "/usr/bin/curl";

struct Request {
    std::string program{system_program};
    /// The options, in order; "-K /dev/fd/3" follows them.
    std::vector<std::string> options;
    /// The address, written into the config.
    std::string url;
    /// Standard input; empty input is an empty, closed standard input.
    std::string input;
    /// How long curl may run by its own limit (its "--max-time" is among the options); a child
    /// still running five seconds after that is ended.
    std::uint64_t timeout_seconds = 10;
    /// 0: standard output is discarded. Otherwise it is kept up to this many bytes; a child
    /// that writes more is ended and `output_cut` is set.
    std::size_t output_limit = 0;
};

struct Outcome {
    /// False when the child could not be waited for or was ended for running too long or
    /// writing too much.
    bool finished = false;
    /// The exit status when the child exited by itself, else -1.
    int exit_status = -1;
    std::string output;
    std::string errors;
    bool output_cut = false;

    bool succeeded() const { return finished && exit_status == 0; }
};

/// Whether the text holds a byte below 0x20 or 0x7F: such an address would end the config's
/// line and start another option, so callers refuse it.
bool has_control_character(std::string_view text);

/// Runs curl once. The error is the operating system's text when the pipes or the child
/// could not be made (curl missing or not executable among them).
zandrel_vocrest_math::Result<Outcome> run(const Request& request);

}  // namespace zandrel_vocrest_telemetry::curl
