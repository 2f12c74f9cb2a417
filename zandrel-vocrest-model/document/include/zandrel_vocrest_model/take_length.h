// The longest audio a source may hold. Detection and the editor keep per-frame analysis of the
// whole take in memory, so a take far longer than a session would exhaust it; every path that
// brings a file in refuses a longer one before decoding it, naming both lengths.
#pragma once

#include <cstdint>
#include <string>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model {

/// The longest take, in seconds (2:00:00).
inline constexpr std::uint64_t max_take_seconds = 2 * 60 * 60;

/// Whole seconds as "H:MM:SS" (the hours not wrapped): 43200 reads "12:00:00".
inline std::string clock_text(std::uint64_t seconds) {
    const auto two = [](std::uint64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

/// "{H:MM:SS} of audio is longer than the {H:MM:SS} a take may be" for `frames` at `rate` beyond
/// `max_seconds` (the length shown rounded up to the second, so that a take a fraction of a second
/// too long never reads as the bound itself); a zero rate passes.
inline zandrel_vocrest_math::Result<void> check_take_length(std::uint64_t frames, std::uint32_t rate,
                                                            std::uint64_t max_seconds = max_take_seconds) {
    if (rate == 0 || frames <= max_seconds * rate) return {};
    return zandrel_vocrest_math::fail(clock_text(frames / rate + (frames % rate != 0 ? 1 : 0)) + " of audio is longer than the " +
                                      clock_text(max_seconds) + " a take may be");
}

/// The same refusal for a stream whose length is known only as it is read: "the audio runs
/// longer than the {H:MM:SS} a take may be".
inline std::string overlong_take_text(std::uint64_t max_seconds = max_take_seconds) {
    return "the audio runs longer than the " + clock_text(max_seconds) + " a take may be";
}

}  // namespace zandrel_vocrest_model
