// tempo.set_host_context: the musical context a host supplies (tempo entries, bar signatures,
// key signatures, chords) becomes the project's tempo map, time signatures, key track and
// chord track; a part the host leaves empty keeps the project's own.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "common/tempo_common.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/chord.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Turns four lists from a host, all placed in quarter notes, into the project's tempo map, time
// signatures, chord spans and key spans. The Record specialisations read the arguments, then
// set_host_context runs one converter per list before it writes anything to the document. The
// converters take or make copies, which they filter and sort, so the input may come in any order.
// Unusable entries are dropped rather than failing the command, and host_context records which
// parts now come from the host.
struct HostTempoEntry {
    double seconds = 0.0;
    double quarter = 0.0;
};
// A signature holds until the next entry's quarter. One that valid_signature refuses is dropped by
// meter_from_bars, so a bad bar does not fail the whole context.
struct HostBar {
    double quarter = 0.0;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
};
struct HostKey {
    double quarter = 0.0;
    std::uint8_t tonic = 0;
    zandrel_vocrest_model::KeyMode mode = zandrel_vocrest_model::KeyMode::major;
};
// An empty chord still matters: its position ends the chord before it, even though it gives no
// span of its own.
struct HostChord {
    double quarter = 0.0;
    std::optional<zandrel_vocrest_model::Chord> chord;
};
// The four lists are optional and independent of each other. The offset applies to the tempo
// entries only, since bars, chords and keys are placed in quarters and not in seconds.
struct HostContextArgs {
    std::vector<HostTempoEntry> tempo_entries;
    std::vector<HostBar> bar_signatures;
    std::vector<HostChord> chords;
    std::vector<HostKey> keys;
    double offset_seconds = 0.0;
    double last_span_beats = 4.0;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::HostTempoEntry> {
    using T = zandrel_vocrest_commands::cmd_tempo::HostTempoEntry;
    static constexpr std::string_view name = "HostTempoEntry";
    static constexpr std::string_view description =
        "A host tempo entry: song time in seconds and the same moment in quarter notes (ARAContentTempoEntry).";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("seconds", &T::seconds)
            .range(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds)
            .required(),
                   field("quarter", &T::quarter)
                       .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                       .required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::HostBar> {
    using T = zandrel_vocrest_commands::cmd_tempo::HostBar;
    static constexpr std::string_view name = "HostBar";
    static constexpr std::string_view description =
        "A host bar signature from a quarter note position on (ARAContentBarSignature).";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("quarter", &T::quarter)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .required(),
                   field("numerator", &T::numerator).range(0, 1024).required(),
                        field("denominator", &T::denominator).range(0, 1024).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::HostKey> {
    using T = zandrel_vocrest_commands::cmd_tempo::HostKey;
    static constexpr std::string_view name = "HostKey";
    static constexpr std::string_view description =
        "A host key signature from a quarter note position on (ARAContentKeySignature).";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The tonic may be any number up to 127 here; key_spans later reduces it to one of twelve
    // pitch classes.
    static constexpr auto fields = field_list(field("quarter", &T::quarter)
        .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
        .required(),
                                                   field("tonic", &T::tonic).range(0, 127).required(),
                                                   field("mode", &T::mode).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::HostChord> {
    using T = zandrel_vocrest_commands::cmd_tempo::HostChord;
    static constexpr std::string_view name = "HostChord";
    static constexpr std::string_view description =
        "A host chord from a quarter note position on; None marks a gap with no chord (ARAContentChord).";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("quarter", &T::quarter)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .required(),
                   field("chord", &T::chord).required_in_array());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::HostContextArgs> {
    using T = zandrel_vocrest_commands::cmd_tempo::HostContextArgs;
    static constexpr std::string_view name = "HostContextArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("tempo_entries", &T::tempo_entries), field("bar_signatures", &T::bar_signatures),
        field("chords", &T::chords), field("keys", &T::keys),
        field("offset_seconds", &T::offset_seconds)
            .range(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds)
            .describe("Song time in seconds that sits at the start of the document (project sample 0): the start of "
                      "the first playback region."),
        field("last_span_beats", &T::last_span_beats).range(0, zandrel_vocrest_commands::arg_range::beats)
            .describe("How many quarter notes the last chord and the last key last for."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TimeSignature;

// Shared by bars, chords and keys; its callers remove entries with a non-finite quarter first.
// Tempo entries are sorted by seconds instead.
template <typename T>
void sort_by_quarter(std::vector<T>& list) {
    num::sort_total_by(list, [](const T& x) { return x.quarter; });
}

// Builds a map from pairs of time and quarter, or gives none when fewer than two usable entries
// remain, because a tempo needs a distance between two of them. The list is taken by value because
// it is filtered and sorted in place.
std::optional<TempoMap> tempo_from_entries(std::vector<HostTempoEntry> entries, std::uint32_t sample_rate,
                                           double offset_seconds) {
    std::erase_if(entries, [](const HostTempoEntry& e) { return !std::isfinite(e.seconds) || !std::isfinite(e.quarter); });
    num::sort_total_by(entries, [](const HostTempoEntry& e) { return e.seconds; });
    // Kept entries rise strictly in both time and quarter, so the divisions below have a positive
    // divisor and give positive tempos. From (0 s, 0), (1 s, 2), (1.5 s, 2) and (2 s, 4) the third
    // is dropped, since its quarter does not advance, and both remaining segments run at 120 BPM.
    std::vector<HostTempoEntry> kept;
    for (const auto& e : entries)
        if (kept.empty() || (e.seconds > kept.back().seconds && e.quarter > kept.back().quarter)) kept.push_back(e);
    if (kept.size() < 2) return std::nullopt;
    std::vector<double> tempos;
    for (std::size_t i = 1; i < kept.size(); ++i)
        tempos.push_back((kept[i].quarter - kept[i - 1].quarter) * 60.0 / (kept[i].seconds - kept[i - 1].seconds));
    // At least two entries were kept, so there is at least one segment tempo to read.
    const double last = tempos.back();
    // The tolerance is relative, one millionth of the last tempo: at 120 BPM the segments may
    // differ from it by 0.00012 BPM and still count as constant.
    const bool constant =
        std::all_of(tempos.begin(), tempos.end(), [&](double t) { return std::fabs(t - last) <= 1e-6 * last; });
    const double rate = static_cast<double>(sample_rate);
    // The last segment's tempo goes into the map, then the points that constant made are cleared
    // so that only host positions remain.
    TempoMap map = TempoMap::constant(sample_rate, last);
    map.points.clear();
    for (const auto& e : kept) {
        // The offset is the song time of project sample 0. With an offset of 2 s at 48 kHz, an
        // entry at 3 s lands on sample 48000, and entries before the offset get negative samples.
        map.points.push_back({e.quarter, (e.seconds - offset_seconds) * rate});
        // For a steady tempo one anchor point is enough, as the map already holds the BPM.
        if (constant) break;
    }
    map.stored_origin = TempoOrigin::host;
    // Positions far out of range (an absurd offset) give no map rather than infinite samples.
    for (const TempoPoint& p : map.points)
        if (!std::isfinite(p.sample) || !std::isfinite(map.bpm)) return std::nullopt;
    return map;
}

// Converts bar positions in quarters into bar numbers, or gives none when no usable bar is left.
// The earliest entry becomes bar 0 whatever its quarter is, and later bars are counted from it, so
// a result is never empty.
std::optional<std::vector<TimeSignature>> meter_from_bars(std::vector<HostBar> bars) {
    std::erase_if(bars, [](const HostBar& b) {
        return !std::isfinite(b.quarter) || !valid_signature(b.numerator, b.denominator);
    });
    if (bars.empty()) return std::nullopt;
    sort_by_quarter(bars);
    std::vector<TimeSignature> changes{{0, bars[0].numerator, bars[0].denominator, false}};
    std::int64_t bar = 0;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        // Bar length in quarter notes under the previous signature: 4 for 4/4 and 3 for both 3/4
        // and 6/8. The leading 4.0 keeps the arithmetic in floating point.
        const double length = 4.0 * bars[i - 1].numerator / bars[i - 1].denominator;
        // With 4/4 at quarter 0, 3/4 at quarter 8 and 6/8 at quarter 14, the counts are 8/4 = 2
        // and 6/3 = 2, so the changes fall on bars 0, 2 and 4. A change inside a bar moves to the
        // nearest bar line.
        double count = num::round_half_away((bars[i].quarter - bars[i - 1].quarter) / length);
        if (!(count > 0.0)) count = 0.0;
        // The running total is 64 bits wide, so the sum cannot overflow before it is clamped to
        // the 32-bit bar number.
        bar = std::clamp<std::int64_t>(bar + num::saturating_cast<std::int32_t>(count), std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
        const auto at = static_cast<std::int32_t>(bar);
        // Each bar holds one change, and the later entry wins. If 3/4 follows 4/4 after one
        // quarter, the count 0.25 rounds to 0 and 3/4 takes over bar 0.
        std::erase_if(changes, [&](const TimeSignature& c) { return c.bar == at; });
        changes.push_back({at, bars[i].numerator, bars[i].denominator, false});
    }
    return changes;
}

// Spans from each entry to the next (the last lasting `last_span_beats`); `make` gives the span
// of an entry, or none for a gap.
template <typename T, typename Span, typename Make>
std::vector<Span> spans(std::vector<T> entries, double last_span_beats, Make make) {
    std::erase_if(entries, [](const T& e) { return !std::isfinite(e.quarter); });
    sort_by_quarter(entries);
    std::vector<Span> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double start = entries[i].quarter;
        // The end comes from the next entry even when that one is a gap. Chords at 0 and 8 with a
        // gap at 4 and a last span of 4 give spans 0 to 4 and 8 to 12.
        const double end = i + 1 < entries.size() ? entries[i + 1].quarter : start + last_span_beats;
        // Entries that share a quarter have zero length except for the last of them, so only that
        // one can give a span. A last_span_beats of 0 drops the final entry in the same way.
        if (start < end)
            if (auto span = make(entries[i], start, end)) out.push_back(std::move(*span));
    }
    return out;
}

std::vector<ChordSpan> chord_spans(const std::vector<HostChord>& chords, double last_span_beats) {
    return spans<HostChord, ChordSpan>(chords, last_span_beats,
                                       [](const HostChord& c, double start, double end) -> std::optional<ChordSpan> {
                                           // The gap is dropped only here, after spans has used
                                           // its position to end the previous chord.
                                           if (!c.chord) return std::nullopt;
                                           return ChordSpan{start, end, *c.chord, {}};
                                       });
}

std::vector<KeySpan> key_spans(const std::vector<HostKey>& keys, double last_span_beats) {
    return spans<HostKey, KeySpan>(keys, last_span_beats, [](const HostKey& k, double start, double end) {
        // Tonics an octave apart become the same key: 62 and 50 both give 2.
        return std::optional<KeySpan>(KeySpan{start, end, static_cast<std::uint8_t>(k.tonic % 12), k.mode});
    });
}

// Applies whatever could be converted and reports the result; no path here returns an error. All
// four conversions finish before the first write to the document.
CmdResult<Value> set_host_context(Session& session, HostContextArgs args) {
    auto& document = session.document;
    auto map = tempo_from_entries(args.tempo_entries, document.sample_rate, args.offset_seconds);
    auto meter = meter_from_bars(args.bar_signatures);
    auto chords = chord_spans(args.chords, args.last_span_beats);
    auto keys = key_spans(args.keys, args.last_span_beats);

    // Tempo and meter count as host parts only if conversion gave something usable, while chords
    // and keys count as soon as the host sent a list. A chord list made only of gaps therefore
    // sets its flag and empties the chord track. A part left out clears its flag but leaves the
    // project's data in place.
    document.host_context.tempo = map.has_value();
    document.host_context.meter = meter.has_value();
    document.host_context.chords = !args.chords.empty();
    document.host_context.keys = !args.keys.empty();
    if (map) document.tempo = std::move(*map);
    if (meter) document.time_signatures.changes = std::move(*meter);
    if (!args.chords.empty()) document.chords = std::move(chords);
    if (!args.keys.empty()) {
        // The project scale follows the first key span unless the user has locked it. It must be
        // read before the spans are moved into the document.
        if (!keys.empty() && !document.prefs.scale_locked) document.scale = keys.front().scale();
        document.keys = std::move(keys);
    }
    const auto& context = document.host_context;
    // The average is taken after the assignment above, so it describes the host's map if there was
    // one and the project's own map otherwise.
    return Value::object({{"bpm", number_or_null(average_bpm(document.tempo))},
                          {"host_context", Value::object({{"chords", context.chords},
                                                          {"keys", context.keys},
                                                          {"meter", context.meter},
                                                          {"tempo", context.tempo}})},
                          {"tempo_source", context.tempo ? "host" : "zandrel-vocrest"}});
}

}  // namespace

// The body itself marks a new map as TempoOrigin::host, and this row goes with keeps_origin rather
// than the makes_user of the set_beat and set_constant rows.
CommandSpec row_set_host_context() {
    return command<HostContextArgs>(
        {.name = "tempo.set_host_context",
         .doc = "Use the musical context an ARA host supplies: tempo entries become the tempo map, bar signatures the "
                "time signatures, key signatures the key track and chords the chord track. A part left empty is not "
                "supplied by the host and keeps Zandrel - Vocrest's own.",
         .body = set_host_context,
         .tempo = TempoEffect::keeps_origin});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
