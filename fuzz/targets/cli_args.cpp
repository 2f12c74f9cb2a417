// Fuzz target: the command line's words and the `--args` text on untrusted bytes. The input
// is split at zero bytes into the program's arguments and read as `main` reads them, and the
// whole input is given as the value of `--args`; each forms a command's arguments.
#include <cstdint>

#include "scratch_file.h"
#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_cli/sessions.h"

using namespace zandrel_vocrest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zandrel_vocrest_fuzz::as_text(data, size);
    std::vector<std::string> words;
    for (std::string_view rest = text;;) {
        const std::size_t end = rest.find('\0');
        words.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    Opts split = parse_args(words);
    (void)command_arguments(split);

    const std::string given[] = {"note.set_gain", "--args", std::string(text)};
    Opts whole = parse_args(given);
    (void)command_arguments(whole);
    return 0;
}
