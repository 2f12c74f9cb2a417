#include "zandrel_vocrest_commands/instance_client.h"

#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>

#include "port_holder.h"
#include "socket_io.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_commands::instance {

using zandrel_vocrest_math::fail;

namespace {

// A duration in seconds, in its shortest decimal form ("60", "0.2").
std::string seconds_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    std::string text = std::to_string(ms / 1000);
    if (const auto rest = ms % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += '.' + fraction;
    }
    return text;
}

// What one connection gave: the reply line, or the error text. `reset` marks a connection the
// server reset before any byte of a reply: the request was never taken, so it may be sent again.
struct Exchange {
    std::optional<std::string> line;
    std::string error;
    bool reset = false;
};

bool is_reset(const std::string& system_text) {
    return system_text == detail::errno_text(ECONNRESET) || system_text == detail::errno_text(EPIPE);
}

Exchange exchange(const InstanceInfo& info, const std::string& request, const Timeouts& timeouts,
                  const std::string& instance) {
    const auto failed = [&](std::string text) { return Exchange{std::nullopt, instance + ": " + text, false}; };
    auto connection = detail::connect_own_loopback(info.port, timeouts.answer);
    if (!connection) return failed(connection.error().message);
    const int fd = connection->get();
    if (auto set = detail::set_read_timeout(fd, timeouts.answer); !set) return failed(set.error().message);
    // A listener that never reads must not hold the request's writer either.
    if (auto set = detail::set_write_timeout(fd, timeouts.answer); !set) return failed(set.error().message);
    const Exchange no_answer{std::nullopt,
                             "the " + instance + " did not answer within " + seconds_text(timeouts.answer) + " s", false};
    if (auto written = detail::write_all(fd, request); !written) {
        if (written.error().message == detail::errno_text(EAGAIN)) return no_answer;
        Exchange out = failed(written.error().message);
        out.reset = is_reset(written.error().message);
        return out;
    }
    std::string line;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return no_answer;
        if (n < 0) {
            const int error_number = errno;
            Exchange out = failed(detail::errno_text(error_number));
            out.reset = error_number == ECONNRESET && line.empty();
            return out;
        }
        if (n == 0) break;
        std::size_t before = line.size();
        line.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline = line.find('\n', before);
        if (newline != std::string::npos) {
            line.resize(newline);
            break;
        }
        // A reply is capped as a request is: whoever listens at the port may send any amount.
        if (line.size() > max_request_line)
            return Exchange{std::nullopt,
                            "bad answer from the " + instance + ": the reply is longer than " +
                                std::to_string(max_request_line / (1024 * 1024)) + " MiB",
                            false};
    }
    return Exchange{std::move(line), {}, false};
}

}  // namespace

Result<Value> send(const InstanceInfo& info, std::string_view command, Value args, Timeouts timeouts) {
    const std::string instance = "instance pid " + std::to_string(info.pid) + " port " + std::to_string(info.port);
    std::string request = zandrel_vocrest_json::write(Value::object(
        {{"args", std::move(args)}, {"command", Value(std::string(command))}, {"token", Value(info.token)}}));
    request += '\n';
    // A connection reset before any reply is tried once more: a busy server may drop a
    // connection whose request it has not yet taken.
    Exchange done = exchange(info, request, timeouts, instance);
    if (done.reset) {
        done = exchange(info, request, timeouts, instance);
        if (done.reset) done.error += ", on a second connection too: the instance took no request";
    }
    if (!done.line) return fail(std::move(done.error));
    const std::string& line = *done.line;
    if (!zandrel_vocrest_math::text::is_utf8(line)) return fail(instance + ": stream did not contain valid UTF-8");
    auto reply = zandrel_vocrest_json::parse(detail::trim_white(line));
    if (!reply) return fail("bad answer from the " + instance + ": " + reply.error().message);
    const Value* ok = reply->find("ok");
    if (ok != nullptr && ok->is_bool() && ok->as_bool()) {
        const Value* result = reply->find("result");
        return result ? *result : Value();
    }
    const Value* error = reply->find("error");
    if (error != nullptr && error->is_string()) return fail(error->as_string());
    return fail("the " + instance + " refused the command");
}

}  // namespace zandrel_vocrest_commands::instance
