// The `zandrel-vocrest-mcp` executable: the process edge of the MCP server.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/memory.h"
#include "zandrel_vocrest_mcp/server.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/own_stdout.h"

int main(int argc, char** argv) {
    // A client that has closed its end shows up as failed writes, not as the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    zandrel_vocrest_model::atomic_write::ignore_file_size_signal();
    // A long-lived server: what a detection or a render frees goes back to the system, and a
    // detection keeps what it frees only while it runs.
    zandrel_vocrest_math::memory::map_large_blocks_on_their_own();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    zandrel_vocrest_model::OwnStdout out(zandrel_vocrest_model::OwnStdout::Carries::protocol);
    return zandrel_vocrest_mcp::run(args, std::cin, out.stream(), std::cerr);
}
