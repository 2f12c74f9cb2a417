#include "zandrel_vocrest_commands/instance_client.h"

#include <sys/socket.h>

#include <cerrno>

#include "socket_io.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_commands::instance {

using zandrel_vocrest_math::fail;

Result<Value> send(const InstanceInfo& info, std::string_view command, Value args, Timeouts timeouts) {
    auto connection = detail::connect_loopback(info.port, timeouts.answer);
    if (!connection)
        return fail("instance pid " + std::to_string(info.pid) + " port " + std::to_string(info.port) + ": " +
                    connection.error().message);
    const int fd = connection->get();
    if (auto set = detail::set_read_timeout(fd, timeouts.answer); !set) return fail(std::move(set).error());

    std::string request = zandrel_vocrest_json::write(Value::object(
        {{"args", std::move(args)}, {"command", Value(std::string(command))}, {"token", Value(info.token)}}));
    request += '\n';
    if (auto written = detail::write_all(fd, request); !written) return fail(std::move(written).error());

    std::string line;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(detail::errno_text(errno));
        if (n == 0) break;
        std::size_t before = line.size();
        line.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline = line.find('\n', before);
        if (newline != std::string::npos) {
            line.resize(newline);
            break;
        }
    }
    if (!zandrel_vocrest_math::text::is_utf8(line)) return fail("stream did not contain valid UTF-8");
    auto reply = zandrel_vocrest_json::parse(detail::trim_white(line));
    if (!reply) return fail("bad answer from the instance: " + reply.error().message);
    const Value* ok = reply->find("ok");
    if (ok != nullptr && ok->is_bool() && ok->as_bool()) {
        const Value* result = reply->find("result");
        return result ? *result : Value();
    }
    const Value* error = reply->find("error");
    if (error != nullptr && error->is_string()) return fail(error->as_string());
    return fail("the instance refused the command");
}

}  // namespace zandrel_vocrest_commands::instance
