// Numbers in message texts: the shortest decimal form that reads back to the same double.
#pragma once

#include <string>

namespace zandrel_vocrest_json {

/// As `format_f64`, without ".0" after whole numbers: "2", "7.4", "0.5", "1e21".
std::string format_short(double number);

}  // namespace zandrel_vocrest_json
