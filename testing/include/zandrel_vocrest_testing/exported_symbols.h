// The names a shared library exports, as `nm -D --defined-only` lists them, for the tests that
// check a plug-in library exports its entry points alone. The indicator symbols
// AddressSanitizer adds beside each visible global are left out.
#pragma once

#include <set>
#include <string>

#include "zandrel_vocrest_testing/child_process.h"

namespace zandrel_vocrest_testing {

inline std::set<std::string> exported_symbols(const std::string& library) {
    ChildRequest nm;
    nm.program = "/usr/bin/nm";
    nm.args = {"-D", "--defined-only", library};
    const std::string table = run_child(nm).out;
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        const std::string line = table.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos && line.compare(space + 1, 11, "__odr_asan.") != 0) names.insert(line.substr(space + 1));
        start = end == std::string::npos ? table.size() : end + 1;
    }
    return names;
}

}  // namespace zandrel_vocrest_testing
