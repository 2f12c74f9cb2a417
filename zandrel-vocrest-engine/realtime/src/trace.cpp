/*
 * Writes messages to stderr and words exceptions for them.
 */
#include "zandrel_vocrest_engine/trace.h"

#include <cstdio>
#include <new>

namespace zandrel_vocrest_engine {

std::string exception_text(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
    return error.what();
}

void trace(std::string_view message) {
    // The precision bounds the read, since a string_view may lack a closing zero.
    std::fprintf(stderr, "zandrel-vocrest: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace zandrel_vocrest_engine
