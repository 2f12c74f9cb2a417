// The `zandrel-vocrest` executable: the process edge of the command-line tool.
#include <iostream>
#include <string>
#include <vector>

#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_math/memory.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/own_stdout.h"

int main(int argc, char** argv) {
    zandrel_vocrest_model::atomic_write::ignore_file_size_signal();
    // A long render frees whole pieces of work at a time: they go back to the system at once.
    zandrel_vocrest_math::memory::map_large_blocks_on_their_own();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    zandrel_vocrest_model::OwnStdout out;
    const int status = zandrel_vocrest::run_process({out.stream(), std::cerr}, args);
    out.stream().flush();
    return status;
}
