// The engine's one-line reports on standard error and the text of a caught exception.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zandrel_vocrest_engine {

/// The text of a caught exception for a failure answer: "out of memory" for an allocation
/// failure, else the exception's own text.
std::string exception_text(const std::exception& error);

/// Writes "zandrel-vocrest: " and `message` as one line on standard error.
void trace(std::string_view message);

}  // namespace zandrel_vocrest_engine
