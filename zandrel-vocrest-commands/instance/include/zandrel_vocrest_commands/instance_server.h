// The command server of a serving instance: a loopback TCP listener, a published registry
// entry and one thread that answers one JSON request line after another through the owner's
// `Executor`. Commands run one at a time, while requests are read from several connections at
// once, so a silent or stuck client holds back no other; the server knows nothing of commands.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::instance {

using zandrel_vocrest_json::Value;

/// The durations of the command protocol; every server and client uses these values.
struct Timeouts {
    std::chrono::milliseconds poll{50};     // the server's longest wait for anything to happen
    std::chrono::milliseconds idle{30000};  // a connection without an accepted request is dropped
    std::chrono::milliseconds answer{60000};  // the client's wait for connection and reply
    // A connection that has sent no request with the right token this long after it was
    // accepted is dropped, and so is one whose client takes no byte of a reply for `send`.
    std::chrono::milliseconds first_request{5000};
    std::chrono::milliseconds send{10000};
};

/// A request line longer than this closes the connection without a reply; the client caps a
/// reply line at the same size.
inline constexpr std::size_t max_request_line = 16u * 1024u * 1024u;

/// What an owner lends its server. Both are called on the server thread only.
struct Executor {
    /// Runs a command by name with its argument value: the result, or the command's error,
    /// whose text the reply carries. A throw ends the connection of that request without a
    /// reply; the server goes on.
    std::function<CmdResult<Value>(const std::string& command, Value args)> run;
    /// True once the owner is shutting down, and from then on. Cheap, never blocks.
    std::function<bool()> stop;
};

/// A running server: the entry it published and its thread.
class Serving {
public:
    Serving(InstanceInfo info, std::thread thread);
    Serving(Serving&&) noexcept = default;
    Serving& operator=(Serving&&) noexcept = default;
    /// Joins the thread if `join` was not called; call only once `stop` answers true.
    ~Serving();

    const InstanceInfo& info() const { return info_; }
    /// Waits until the thread has ended (it deletes the entry file on its way out). Call only
    /// after the owner's `stop` has begun to answer true.
    void join() &&;

private:
    InstanceInfo info_;
    std::thread thread_;
};

/// Opens a listener on 127.0.0.1 (a free port), makes the token, writes the entry file into
/// the private registry folder (created 0700 when missing) and starts the thread named
/// "zandrel-vocrest-commands" (cut to 15 bytes on Linux). The I/O error of the failed step,
/// after which nothing is left open or published.
Result<Serving> serve(FrontEnd kind, Executor executor, Timeouts timeouts = {});

/// 32 lower-case hexadecimal digits from the system's secure random source.
Result<std::string> make_token();

}  // namespace zandrel_vocrest_commands::instance
