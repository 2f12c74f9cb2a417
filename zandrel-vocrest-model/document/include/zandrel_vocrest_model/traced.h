// A pitch-shift curve traced over a source and the time spans it applies to.
#pragma once

#include <cstdint>
#include <array>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_model {

/// (seconds, cents) points and (start, end) seconds spans in which the renderer resynthesises
/// the source along the curve. Times are seconds from the source's first sample, so the record
/// does not depend on the sample rate. Nothing enforces order; `cents_at` expects `points`
/// sorted by time and `sample_spans` sorts and merges the spans itself.
struct TracedShift {
    std::vector<std::array<double, 2>> points;
    std::vector<std::array<double, 2>> spans;

    /// The spans in samples at `sample_rate`: rounded halves away from zero and saturated,
    /// empty and reversed spans dropped, sorted by start (stably), overlapping or touching
    /// spans merged.
    std::vector<SampleSpan> sample_spans(std::uint32_t sample_rate) const;
    /// The shift in cents at a time: 0 without points, the end values outside the points,
    /// linear between them. A NaN time gives the first point's cents.
    float cents_at(double seconds) const;

    friend bool operator==(const TracedShift&, const TracedShift&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TracedShift> {
    using T = zandrel_vocrest_model::TracedShift;
    static constexpr std::string_view name = "TracedShift";
    static constexpr std::string_view description =
        "A shift curve in cents over time and the spans of audio it applies to. Times are seconds from the first "
        "sample of the source.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("points", &T::points)
            .required()
            .describe("`[seconds, cents]` points in increasing time. The shift between two points is linear; "
                      "before the first and after the last it is the end value."),
        field("spans", &T::spans)
            .required()
            .describe("`[start seconds, end seconds]` spans where the source is resynthesized with the curve. "
                      "Everything outside them is passed through."));
};
