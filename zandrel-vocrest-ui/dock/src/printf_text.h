// printf-style text of the dock's short readouts (values with their units, times, bars).
#pragma once

#include <cstdio>
#include <string>

namespace zandrel_vocrest_ui::dock_text {

/// `pattern` filled with `values`, at most 159 bytes.
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

}  // namespace zandrel_vocrest_ui::dock_text
