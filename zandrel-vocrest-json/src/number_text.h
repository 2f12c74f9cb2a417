// Number text without allocation, shared by the value descriptions and the writer.
#pragma once

#include <cstddef>

namespace zandrel_vocrest_json::number_text {

/// Room that the functions below may need.
inline constexpr std::size_t max_length = 48;

/// Writes the shortest round-trip text of `number` ("null" when not finite) into `out`
/// and returns its length.
std::size_t format_double(char* out, double number);
std::size_t format_float(char* out, float number);

}  // namespace zandrel_vocrest_json::number_text
