// Helpers shared by the JSON record tests of the model.
#pragma once

#include <string>
#include <string_view>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model::test {

/// The error text of reading `text` as a T, without its " at line L column C" suffix;
/// "(read)" when the read succeeds.
template <typename T>
std::string read_error(std::string_view text) {
    const auto read = zandrel_vocrest_json::read<T>(text);
    if (read) return "(read)";
    const std::string& message = read.error().message;
    return message.substr(0, message.rfind(" at line "));
}

}  // namespace zandrel_vocrest_model::test
