// Fuzz target: the command server's request lines on untrusted bytes, each line answered as
// the server answers it, with a known token (a line that holds it reaches the command) and a
// stand-in executor that hands the arguments back. Every reply is one JSON object.
#include <cstdint>

#include "request_line.h"
#include "scratch_file.h"
#include "zandrel_vocrest_json/reader.h"

using namespace zandrel_vocrest_commands::instance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string token = "0123456789abcdef0123456789abcdef";
    Executor executor{[](const std::string& command, Value args) -> zandrel_vocrest_commands::CmdResult<Value> {
                          if (command.empty())
                              return zandrel_vocrest_commands::cmd_fail(zandrel_vocrest_commands::CmdError::unknown_command(command));
                          return args;
                      },
                      [] { return false; }};
    std::string_view rest = zandrel_vocrest_fuzz::as_text(data, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const detail::Reply reply = detail::answer_line(rest.substr(0, end), token, executor);
        auto parsed = zandrel_vocrest_json::parse(reply.line);
        if (!parsed || !parsed->is_object()) __builtin_trap();
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return 0;
}
