// Half-open ranges of sample positions: note extents, sibilant spans, replace ranges,
// locators and render regions.
#pragma once

#include <cstdint>
#include <limits>

#include "zandrel_vocrest_json/record_fields.h"
namespace zandrel_vocrest_model {

/// Sample positions and deltas are read from project files, so their sums may leave the
/// 64-bit range; these stop at its ends instead of overflowing.
constexpr std::int64_t add_positions(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
constexpr std::int64_t subtract_positions(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

/// How far a stored or given span end lies from 0 either way, in samples: the longest render
/// (2^31 frames).
inline constexpr double position_bound = 2147483648.0;

/// A half-open range of sample positions: `start` included, `end` excluded.
/// A plain value; nothing keeps `end` at or after `start` except `make`.
struct SampleSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;

    /// The span (start, max(start, end)): never reversed.
    static constexpr SampleSpan make(std::int64_t start, std::int64_t end) {
        return SampleSpan{start, end < start ? start : end};
    }

    /// end minus start (negative for a reversed span read from a file), saturating.
    constexpr std::int64_t length() const { return subtract_positions(end, start); }
    constexpr bool contains(std::int64_t position) const { return start <= position && position < end; }
    constexpr bool is_empty() const { return end <= start; }

    friend constexpr bool operator==(const SampleSpan&, const SampleSpan&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::SampleSpan> {
    using T = zandrel_vocrest_model::SampleSpan;
    static constexpr std::string_view name = "SampleSpan";
    static constexpr std::string_view description = "A span in source samples, half open.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("start", &T::start)
            .required()
            .held_range(-zandrel_vocrest_model::position_bound, zandrel_vocrest_model::position_bound),
        field("end", &T::end)
            .required()
            .held_range(-zandrel_vocrest_model::position_bound, zandrel_vocrest_model::position_bound));
};
