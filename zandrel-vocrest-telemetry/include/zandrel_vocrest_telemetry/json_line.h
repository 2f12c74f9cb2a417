// The single-line JSON of usage-statistics bodies and spool lines: ", " between members and
// elements, ": " after each key, members in byte order of their keys, and every character
// outside U+0020 to U+007E escaped, so that a line is pure ASCII and never holds a line feed.
#pragma once

#include <string>
#include <string_view>

#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_telemetry::json {

/// Appends `value` to `out`: integers as decimal digits, other numbers in their shortest
/// round-trip form, strings through `write_string`.
void write_value(std::string& out, const zandrel_vocrest_json::Value& value);

/// Appends `text` quoted: \b \t \n \f \r \" \\, any other character outside U+0020..U+007E as
/// \uXXXX (lower-case digits, two surrogates above U+FFFF); bytes that are not UTF-8 as U+FFFD.
void write_string(std::string& out, std::string_view text);

/// `write_value` into a new text.
std::string to_spaced_line(const zandrel_vocrest_json::Value& value);

}  // namespace zandrel_vocrest_telemetry::json
