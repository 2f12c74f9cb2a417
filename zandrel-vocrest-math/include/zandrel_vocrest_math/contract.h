// Contract checks: a broken precondition (an FFT size that is not a power of two, a list of the
// wrong length) stops the program with a message instead of reading or writing past the data.
#pragma once

namespace zandrel_vocrest_math::contract {

/// Prints "zandrel-vocrest: " and the message to standard error and aborts. Never returns.
[[noreturn]] void violated(const char* message) noexcept;

}  // namespace zandrel_vocrest_math::contract

/// Checked in every build type: these guard memory safety, not just debugging.
#define ZANDREL_VOCREST_ASSERT(condition, message)                           \
    do {                                                                      \
        if (!(condition)) ::zandrel_vocrest_math::contract::violated(message); \
    } while (false)
