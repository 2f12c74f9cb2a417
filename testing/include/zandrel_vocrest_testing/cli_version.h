// The version the command-line program shows: the word after the program's name in what
// `--version` prints ("zandrel-vocrest 0.6.3 (2026-12-11)"), or "" when it printed nothing.
#pragma once

#include <string>

#include "zandrel_vocrest_testing/child_process.h"

namespace zandrel_vocrest_testing {

inline std::string cli_version(const std::string& program) {
    ChildRequest request;
    request.program = program;
    request.args = {"--version"};
    const ChildResult result = run_child(request);
    const std::size_t start = result.out.find(' ');
    if (result.status != 0 || start == std::string::npos) return "";
    const std::size_t end = result.out.find(' ', start + 1);
    return result.out.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace zandrel_vocrest_testing
