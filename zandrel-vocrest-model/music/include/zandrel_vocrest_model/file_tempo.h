// The tempo assigned to one audio source in its own samples: a tempo map with subdivided
// regions, free beat ranges and a confirmed flag. It is shown beside the song tempo and
// never moves notes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_model {

/// A region of a file tempo: from `start` (file samples) to the next region's start, with
/// `subdivision` sub-beats to a quarter note.
struct TempoRegion {
    double start = 0.0;
    std::uint32_t subdivision = 1;

    friend bool operator==(const TempoRegion&, const TempoRegion&) = default;
};

/// A beat range whose beats are free; an absent end is the file's start or end.
using FreeRange = std::pair<std::optional<double>, std::optional<double>>;

/// A source's file tempo. A plain value; copying is a deep copy.
struct FileTempo {
    TempoMap map;
    /// In time order; the first region starts at file sample 0 whatever its `start` says.
    std::vector<TempoRegion> regions;
    std::vector<FreeRange> free;
    bool confirmed = false;

    friend bool operator==(const FileTempo&, const FileTempo&) = default;

    /// A file tempo with that map, one region {0, 1}, no free ranges, not confirmed.
    static FileTempo create(TempoMap map);

    /// (start beat, end beat) of the region that holds the file sample; the first region reaches
    /// back to the lowest double and the last forward to the largest.
    std::pair<double, double> region_beats(double sample) const noexcept;
};

namespace tempo {
using zandrel_vocrest_model::FileTempo;
using zandrel_vocrest_model::FreeRange;
using zandrel_vocrest_model::TempoRegion;
}  // namespace tempo

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TempoRegion> {
    using T = zandrel_vocrest_model::TempoRegion;
    static constexpr std::string_view name = "TempoRegion";
    static constexpr std::string_view description =
        "A tempo region of a file tempo assignment: from `start` (file samples) to the next region, with "
        "`subdivision` sub beats to a quarter note.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("start", &T::start).required(), field("subdivision", &T::subdivision).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::FileTempo> {
    using T = zandrel_vocrest_model::FileTempo;
    static constexpr std::string_view name = "FileTempo";
    static constexpr std::string_view description =
        "The tempo assigned to an audio file in the tempo assignment mode, in the file's own samples. It is the "
        "file tempo that is shown next to the song tempo, and it never changes note positions.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("map", &T::map).required(),
        field("regions", &T::regions)
            .describe("Regions in time order. The first region starts at file sample 0 whatever its `start` says."),
        field("free", &T::free)
            .describe("Beat ranges (start, end) assigned freely: their beats are not on the musical grid. `None` "
                      "means the file start or end."),
        field("confirmed", &T::confirmed).describe("True once the detected tempo was confirmed as the file tempo."));
};
