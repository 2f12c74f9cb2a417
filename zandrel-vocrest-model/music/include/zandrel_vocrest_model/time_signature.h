// The time-signature map: the project's signature changes, converting between bar indices and
// quarter-note beats. It knows nothing of samples or tempo.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model {

/// One signature change. Bar 0 is bar 1 of the ruler.
struct TimeSignature {
    std::int32_t bar = 0;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    /// A compensating change inserted by moving a bar line (JSON key "auto"); drawn grey until kept.
    bool is_auto = false;

    friend bool operator==(const TimeSignature&, const TimeSignature&) = default;

    /// Length of one bar in quarter-note beats: numerator * 4 / denominator.
    double bar_beats() const noexcept { return numerator * 4.0 / denominator; }
};

/// A bar index and the beats from that bar's start.
struct BarPosition {
    std::int32_t bar = 0;
    double beat = 0.0;

    friend bool operator==(const BarPosition&, const BarPosition&) = default;
};

/// The list of signature changes, sorted by bar with no two at one bar, at least one.
/// A plain value held by the document; no lock, no thread. The conversions never allocate.
struct TimeSignatureMap {
    std::vector<TimeSignature> changes = std::vector<TimeSignature>(1);

    friend bool operator==(const TimeSignatureMap&, const TimeSignatureMap&) = default;

    /// Beat at which the bar starts.
    double bar_to_beat(std::int32_t bar) const noexcept;
    /// Bar that holds the beat, and the beats from that bar's start.
    BarPosition beat_to_bar(double beat) const noexcept;
    /// The change in force at the bar (the first change for bars before it).
    TimeSignature signature_at(std::int32_t bar) const noexcept;
    /// Puts an ordinary change at the bar, replacing any there.
    void set(std::int32_t bar, std::uint32_t numerator, std::uint32_t denominator);
    /// Puts a change at the bar, replacing any there, and keeps the list sorted.
    void set_with(std::int32_t bar, std::uint32_t numerator, std::uint32_t denominator, bool is_auto);
    /// Moves the line at the start of the bar by `delta` beats of its signature; the bar before
    /// grows, the bar shrinks, later bars keep their starts. A failure changes nothing.
    zandrel_vocrest_math::Result<void> move_bar_line(std::int32_t bar, std::int32_t delta);
    /// Turns a compensating change into an ordinary one; false when there is none at the bar.
    bool keep(std::int32_t bar);
    /// Removes the change at the bar; the first change is never removed.
    bool remove(std::int32_t bar);
    /// Sorts the changes by bar, keeps the last of changes that share a bar and gives an empty
    /// list the default change, so that the conversions can rely on the invariants.
    void repair();
};

namespace tempo {
using zandrel_vocrest_model::BarPosition;
using zandrel_vocrest_model::TimeSignature;
using zandrel_vocrest_model::TimeSignatureMap;
/// The fields of a time-signature map as read and written; reading turns it into a map and
/// repairs it (sorted, one change per bar, never empty).
struct TimeSignatureMapFields {
    std::vector<TimeSignature> changes;
};

}  // namespace tempo

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TimeSignature> {
    using T = zandrel_vocrest_model::TimeSignature;
    static constexpr std::string_view name = "TimeSignature";
    static constexpr std::string_view description =
        "A time signature change at a bar index (bar 0 is bar 1 in the ruler).";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("bar", &T::bar).required(), field("numerator", &T::numerator).required(),
        field("denominator", &T::denominator).required(),
        field("auto", &T::is_auto)
            .describe("True for a compensating signature inserted by moving a bar line (shown grey until kept)."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::tempo::TimeSignatureMapFields> {
    using T = zandrel_vocrest_model::tempo::TimeSignatureMapFields;
    static constexpr std::string_view name = "TimeSignatureMap";
    static constexpr std::string_view description =
        "Time signature map: bar and beat conversions over quarter note beats.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("changes", &T::changes).required());
};

/// The time-signature map record: the fields above, repaired on reading.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TimeSignatureMap>
    : zandrel_vocrest_json::RecordThroughFields<zandrel_vocrest_model::TimeSignatureMap,
                                                zandrel_vocrest_model::tempo::TimeSignatureMapFields> {
    static constexpr std::string_view name = "TimeSignatureMap";
    static constexpr std::string_view description =
        "Time signature map: bar and beat conversions over quarter note beats.";
    static zandrel_vocrest_model::TimeSignatureMap from_fields(Fields&& fields);
    static Fields to_fields(const zandrel_vocrest_model::TimeSignatureMap& map);
};
extern template struct zandrel_vocrest_json::RecordThroughFields<zandrel_vocrest_model::TimeSignatureMap,
                                                                 zandrel_vocrest_model::tempo::TimeSignatureMapFields>;

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::TimeSignatureMap>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::TimeSignatureMap> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::TimeSignatureMap>;
