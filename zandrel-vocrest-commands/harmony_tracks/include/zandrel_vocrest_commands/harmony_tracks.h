// The Chord Track and the Key Track as lists of spans: the beat grid of typed borders, cutting
// a range out of a track, moving a border with its linked neighbour, removing a change, the
// key ring of a key and the project scale that follows the first key. Shared by the chord and
// key commands; nothing here touches a session.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::harmony_tracks {

/// The farthest beat a border moves to or a change is named at, either way: a million beats
/// (the `arg_range::beats` of the commands that set chords and keys).
inline constexpr double max_border_beat = 1.0e6;

using zandrel_vocrest_model::KeyMode;

/// Borders closer than this count as one (a change between linked spans).
inline constexpr double link_tolerance = 1e-6;
/// The shortest span a border move leaves, whatever the grid.
inline constexpr double min_span_beats = 0.25;

/// Which end of a span a border move takes.
enum class Edge : unsigned char { start, end };

/// `chords.move_border` and `keys.move_border`.
struct Border {
    std::uint64_t index = 0;
    Edge edge = Edge::start;
    double beat = 0.0;
    bool fine = false;
};

/// `chords.remove_change` and `keys.remove_change`.
struct AtBeat {
    double beat = 0.0;
};

/// A beat on the grid of typed borders: whole beats, or quarter beats with `fine`; halves
/// away from zero.
double snap(double beat, bool fine);

/// The error of a range that is not a finite start below (or, with `allow_empty`, at) its end:
/// "empty beat range". A reversed range would leave overlapping remnants.
CmdResult<void> check_range(double start, double end, bool allow_empty);

/// Cuts [start, end) out of the spans in place: overlapping spans leave their parts outside
/// the range (with their chord or key and alternatives); spans that only touch it stay whole.
template <typename Span>
void cut(std::vector<Span>& spans, double start, double end);

/// Inserts `span` and sorts by start (stable: equal starts keep their order).
template <typename Span>
void insert_sorted(std::vector<Span>& spans, Span span);

/// Moves the start or end of span `index` to the snapped beat within its bounds; a linked
/// neighbour's touching border moves with it. Answers where the border now lies, or "no such
/// span" / "no room to move the border".
template <typename Span>
CmdResult<double> move_border(std::vector<Span>& spans, const Border& args);

/// Removes the change within 0.500001 beats of `beat` (a span linked to the one before it);
/// the span before takes its end. "no change at beat {}" when there is none.
template <typename Span>
CmdResult<void> remove_change(std::vector<Span>& spans, double beat);

/// "8", "7.4": the shortest decimal form of a beat, without ".0" when whole.
std::string beat_text(double beat);

/// The seven keys that share a key's notes, from its parent major key: major, dorian,
/// phrygian, lydian, mixolydian, minor, locrian. None for an open key.
std::optional<std::vector<std::pair<std::uint8_t, KeyMode>>> key_ring(std::uint8_t tonic, KeyMode mode);

/// The project scale becomes the first key as a scale, unless the Key Track is empty or its
/// first key is open.
void scale_follows_first_key(zandrel_vocrest_model::Document& document);

/// {"mode", "tonic"} of a key, for results.
zandrel_vocrest_json::Value key_value(std::uint8_t tonic, KeyMode mode);

// ---- implementation ---------------------------------------------------------

namespace detail {
CmdResult<void> no_such_span();
CmdResult<void> no_room();
CmdResult<void> no_change(double beat);
}  // namespace detail

template <typename Span>
void cut(std::vector<Span>& spans, double start, double end) {
    std::vector<Span> kept;
    kept.reserve(spans.size() + 1);
    for (Span& span : spans) {
        if (start >= span.end_beat || span.start_beat >= end) {
            kept.push_back(std::move(span));
            continue;
        }
        if (start > span.start_beat) {
            Span before = span;
            before.end_beat = start;
            kept.push_back(std::move(before));
        }
        if (span.end_beat > end) {
            Span after = std::move(span);
            after.start_beat = end;
            kept.push_back(std::move(after));
        }
    }
    spans = std::move(kept);
}

template <typename Span>
void insert_sorted(std::vector<Span>& spans, Span span) {
    spans.push_back(std::move(span));
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start_beat < b.start_beat; });
}

template <typename Span>
CmdResult<double> move_border(std::vector<Span>& spans, const Border& args) {
    if (args.index >= spans.size()) return cmd_fail(detail::no_such_span().error());
    const std::size_t i = static_cast<std::size_t>(args.index);
    const double s = spans[i].start_beat;
    const double e = spans[i].end_beat;
    double lower = 0.0;
    double upper = 0.0;
    Span* linked = nullptr;
    if (args.edge == Edge::start) {
        upper = e - min_span_beats;
        if (i > 0) {
            Span& before = spans[i - 1];
            if (std::abs(before.end_beat - s) <= link_tolerance) {
                linked = &before;
                lower = before.start_beat + min_span_beats;
            } else {
                lower = before.end_beat;
            }
        }
    } else {
        lower = s + min_span_beats;
        upper = std::numeric_limits<double>::max();
        if (i + 1 < spans.size()) {
            Span& after = spans[i + 1];
            if (std::abs(after.start_beat - e) <= link_tolerance) {
                linked = &after;
                upper = after.end_beat - min_span_beats;
            } else {
                upper = after.start_beat;
            }
        }
    }
    if (!(lower <= upper)) return cmd_fail(detail::no_room().error());
    double v = snap(args.beat, args.fine);
    if (!(v >= 0.0)) v = 0.0;
    if (v < lower) v = lower;
    if (v > upper) v = upper;
    if (args.edge == Edge::start) {
        spans[i].start_beat = v;
        if (linked != nullptr) linked->end_beat = v;
    } else {
        spans[i].end_beat = v;
        if (linked != nullptr) linked->start_beat = v;
    }
    return v;
}

template <typename Span>
CmdResult<void> remove_change(std::vector<Span>& spans, double beat) {
    if (spans.size() < 2) return detail::no_change(beat);
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const bool near = std::abs(spans[i].start_beat - beat) <= 0.500001;
        const bool is_linked = std::abs(spans[i].start_beat - spans[i - 1].end_beat) <= link_tolerance;
        if (near && is_linked) {
            spans[i - 1].end_beat = spans[i].end_beat;
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
            return {};
        }
    }
    return detail::no_change(beat);
}

}  // namespace zandrel_vocrest_commands::harmony_tracks

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_commands::harmony_tracks::Edge> {
    static constexpr std::string_view name = "Edge";
    static constexpr std::string_view description = "Which end of a span is moved.";
    static constexpr std::array names{"start", "end"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::harmony_tracks::Border> {
    using T = zandrel_vocrest_commands::harmony_tracks::Border;
    static constexpr std::string_view name = "Border";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("index", &T::index).required().describe("The index in the list."), field("edge", &T::edge).required(),
        field("beat", &T::beat).required()
            .range(-zandrel_vocrest_commands::harmony_tracks::max_border_beat, zandrel_vocrest_commands::harmony_tracks::max_border_beat),
        field("fine", &T::fine));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::harmony_tracks::AtBeat> {
    using T = zandrel_vocrest_commands::harmony_tracks::AtBeat;
    static constexpr std::string_view name = "AtBeat";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("beat", &T::beat).required()
        .range(-zandrel_vocrest_commands::harmony_tracks::max_border_beat, zandrel_vocrest_commands::harmony_tracks::max_border_beat));
};
