// Helpers shared by the JSON record tests: the error text of a read, without its position.
#pragma once

#include <string>
#include <string_view>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_testing {

/// The error text of reading `text` as a T, without its " at line L column C" suffix;
/// "(read)" when the read succeeds.
template <typename T>
std::string read_error(std::string_view text) {
    const auto read = zandrel_vocrest_json::read<T>(text);
    if (read) return "(read)";
    const std::string& message = read.error().message;
    return message.substr(0, message.rfind(" at line "));
}

}  // namespace zandrel_vocrest_testing
