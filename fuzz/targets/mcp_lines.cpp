// Fuzz target: the MCP server's input lines on untrusted bytes, served as the server serves
// its standard input. Tool calls reach a stand-in executor that hands the arguments back, so
// the decoding and dispatch are fuzzed, never the commands themselves. Every reply is one
// line of JSON.
#include <cstdint>
#include <sstream>

#include "scratch_file.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_mcp/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static zandrel_vocrest_mcp::Context* context = [] {
        auto* made = new zandrel_vocrest_mcp::Context(std::nullopt);
        made->execute = [](const std::string& command, zandrel_vocrest_json::Value args)
            -> zandrel_vocrest_math::Result<zandrel_vocrest_json::Value> {
            if (command.empty()) return zandrel_vocrest_math::fail("no such command");
            return args;
        };
        return made;
    }();
    std::istringstream in{std::string(zandrel_vocrest_fuzz::as_text(data, size))};
    std::ostringstream out;
    zandrel_vocrest_mcp::serve(*context, in, out);
    std::string_view replies = out.view();
    while (!replies.empty()) {
        const std::size_t end = replies.find('\n');
        if (end == std::string_view::npos) __builtin_trap();   // every reply ends its line
        if (!zandrel_vocrest_json::parse(replies.substr(0, end))) __builtin_trap();
        replies.remove_prefix(end + 1);
    }
    return 0;
}
