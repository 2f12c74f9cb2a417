// tempo.detect: the project tempo (or one source's file tempo) from detected beats: a source's
// own beats, the rhythm of a melodic source's notes, or beat tracking on several sources'
// summed onset strength; checked for plausibility, optionally at a relation to the detected
// tempo and merged with the old tempo outside the detected range.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "common/refusal.h"
#include "common/tempo_common.h"
#include "zandrel_vocrest_analysis/onset.h"
#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_commands/rhythm_source.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_tempo {

namespace {

// Without `sources` every source of the document takes part. The number of ids then picks the
// method: one uses that source's own beats or note rhythm, several use joint detection.
struct Detect {
    std::optional<std::vector<std::uint32_t>> sources;
    bool merge = false;
    std::optional<double> start_sample;
    std::optional<double> end_sample;
    bool assign_to_file = false;
    std::optional<std::string> level;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_tempo

// The specialization has to stand outside the command namespace, which is why that namespace is
// closed above and reopened below, with Detect declared first.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Detect> {
    using T = zandrel_vocrest_commands::cmd_tempo::Detect;
    static constexpr std::string_view name = "Detect";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("sources", &T::sources),
        field("merge", &T::merge)
            .describe("Merge with the current tempo outside the detected range (Detect Tempo of Selection and Merge)."),
        field("start_sample", &T::start_sample).range(0, zandrel_vocrest_commands::arg_range::samples)
            .describe("Keep only the beats from this project sample on (the start of the selection)."),
        field("end_sample", &T::end_sample).range(0, zandrel_vocrest_commands::arg_range::samples)
            .describe("Keep only the beats up to this project sample (the end of the selection)."),
        field("assign_to_file", &T::assign_to_file)
            .describe("Write the result to the file tempo of the single source (Assign Tempo mode) and leave the "
                      "project tempo alone."),
        field("level", &T::level)
            .describe("Write the detected beats at this relation to the detected tempo: `half`, `double`, "
                      "`two_thirds`, `three_halves`, `third` or `triple`."));
};

namespace zandrel_vocrest_commands::cmd_tempo {

namespace {

namespace num = zandrel_vocrest_math::numeric;
namespace onset = zandrel_vocrest_analysis::onset;
namespace tempo = zandrel_vocrest_analysis::tempo;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::TempoOrigin;

// The joint curve holds one value per analysis frame of the project; a document that claims
// more frames than this (over a day at the finest hop) gives no tempo instead of the memory.
constexpr std::int64_t max_joint_frames = std::int64_t{1} << 25;

// Goes through a map so that the tempo that is judged and the median that is reported are worked
// out in the same way.
double median_of(const std::vector<std::int64_t>& beats, std::uint32_t rate) {
    return TempoMap::from_beats(beats, rate, 0.0).median_bpm();
}

// A minimum share of zero switches the mix test off, and with it the extra result fields.
bool mix_on(const Session& session) { return session.settings().detect.rhythm.mix_tracker_min_low_share > 0.0; }

// Adds the figures behind the mix test to written and refused results alike, so a caller can see
// why audio or note beats were chosen. With several sources nothing is added.
void add_mix_share(const Session& session, const std::vector<std::uint32_t>& ids, Value& result) {
    if (ids.size() != 1 || !mix_on(session)) return;
    if (const auto share = rhythm_source::audio_low_share(session, ids[0])) result["low_share"] = number_or_null(*share);
    const auto* source = session.document.source(ids[0]);
    const auto* beats = source != nullptr && source->analysis ? source->analysis->beats.as_ref() : nullptr;
    if (beats != nullptr) {
        result["beat_confidence"] = number_or_null(static_cast<double>(beats->confidence));
        result["beat_tracker"] = beats->tracker;
    }
}

// The mix test of a single melodic source: its audio beats can be trusted.
bool mix_test(const Session& session, std::uint32_t id) {
    const auto& rhythm = session.settings().detect.rhythm;
    if (!(rhythm.mix_tracker_min_low_share > 0.0)) return false;
    const auto share = rhythm_source::audio_low_share(session, id);
    // A share that is unknown or NaN fails the test, so the notes stay the first choice.
    if (!share || !(*share >= rhythm.mix_tracker_min_low_share)) return false;
    // With no minimum confidence the share alone decides. Otherwise the beats must also exist,
    // come from the `beat_this` tracker and reach the minimum; a high confidence from another
    // tracker does not count.
    if (rhythm.mix_tracker_min_beat_confidence <= 0.0) return true;
    const auto* source = session.document.source(id);
    const auto* beats = source != nullptr && source->analysis ? source->analysis->beats.as_ref() : nullptr;
    return beats != nullptr && beats->tracker == "beat_this" &&
           static_cast<double>(beats->confidence) >= rhythm.mix_tracker_min_beat_confidence;
}

// Beats are in project samples. The tempo limits travel with them because note rhythm and audio
// tracking have separate settings, and the refusal check must use those of the method that found
// the beats.
struct Gathered {
    std::vector<std::int64_t> beats;
    BeatBasis basis = BeatBasis::audio;
    double min_bpm = 0.0;
    double max_bpm = 0.0;
    std::string tracker;
    std::string tracker_note;
};

// Adds the onset strength of all the sources on one project-wide frame grid and tracks beats on
// the sum. The hop comes from the first id, so that source must be analysed; later sources without
// an analysis are passed over.
std::optional<Gathered> joint_beats(const Session& session, const std::vector<std::uint32_t>& ids) {
    const auto& document = session.document;
    const auto* first = document.source(ids.front());
    // A hop of zero would divide by zero below.
    if (first == nullptr || !first->analysis || first->analysis->frames.hop == 0) return std::nullopt;
    const std::int64_t hop = first->analysis->frames.hop;
    const std::int64_t last = document.length() / hop;
    // Checked before the curves are allocated, since the document's length alone sets their size.
    if (last < 0 || last >= max_joint_frames) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(last) + 1;
    zandrel_vocrest_model::Frames frames;
    // Only the flux is filled from the sources; the other curves hold neutral values of the same
    // length, with NaN standing for no pitch.
    frames.f0_hz.assign(size, std::numeric_limits<float>::quiet_NaN());
    frames.confidence.assign(size, 0.0f);
    frames.rms.assign(size, 0.0f);
    frames.flatness.assign(size, 0.0f);
    frames.high_band_share.assign(size, 0.0f);
    frames.flux.assign(size, 0.0f);
    frames.hop = static_cast<std::uint32_t>(hop);
    frames.sample_rate = document.sample_rate;
    for (std::uint32_t id : ids) {
        const auto* source = document.source(id);
        if (source == nullptr || !source->analysis) continue;
        // The source's first frame on the project grid: an origin of 44100 with a hop of 512 gives
        // frame 86.
        const std::int64_t k0 = document.source_origin(id) / hop;
        const auto& flux = source->analysis->frames.flux;
        for (std::size_t i = 0; i < flux.size(); ++i) {
            const std::int64_t k = k0 + static_cast<std::int64_t>(i);
            // Frames before the project's start are skipped one by one, but the first one past the
            // end stops the loop, since k only rises.
            if (k < 0) continue;
            if (k > last) break;
            frames.flux[static_cast<std::size_t>(k)] += flux[i];
        }
    }
    const onset::OnsetConfig picking{.median_seconds = 0.1, .k_at_0 = 4.0f, .k_at_100 = 1.2f,
                                     .floor_fraction = 0.06f, .min_gap_seconds = 0.04};
    const auto onsets = onset::onsets(frames.flux, frames.hop, document.sample_rate, picking, 50.0f);
    const auto beats = tempo::detect_beats(frames, onsets, session.settings().detect.tempo);
    if (!beats) return std::nullopt;
    return Gathered{beats->beats, BeatBasis::audio, session.settings().detect.tempo.min_bpm, session.settings().detect.tempo.max_bpm,
                    "onset", "joint detection uses the onset tracker"};
}

// Prefers the rhythm of the notes for a melodic source when the setting allows it and the mix test
// does not vouch for its audio beats. If no rhythm map comes out, control falls through to the
// audio beats.
std::optional<Gathered> single_source_beats(const Session& session, std::uint32_t id) {
    const auto* source = session.document.source(id);
    const auto& rhythm = session.settings().detect.rhythm;
    if (source != nullptr && source->algorithm == Algorithm::melodic && session.settings().detect.rhythm_for_melodic &&
        !mix_test(session, id)) {
        const auto found = rhythm_source::source_rhythm(session, id);
        if (const auto map = rhythm_source::rhythm_map(session, id, found.rhythm)) {
            Gathered gathered;
            // Each point of the rhythm map counts as one beat, rounded to a whole sample.
            for (const TempoPoint& p : map->points) gathered.beats.push_back(num::round_to<std::int64_t>(p.sample));
            // A rhythm not marked reliable still passes if its llr reaches the minimum and enough
            // notes took part. Either way the beats are returned; the basis lets the refusal check
            // decide later.
            const bool reliable = found.rhythm.reliable || (found.rhythm.llr >= rhythm.min_llr &&
                                                            found.note_ids.size() >= rhythm.tempo_min_events);
            gathered.basis = reliable ? BeatBasis::reliable_notes : BeatBasis::unreliable_notes;
            gathered.min_bpm = rhythm.min_bpm;
            gathered.max_bpm = rhythm.max_bpm;
            gathered.tracker = "rhythm";
            gathered.tracker_note = "the beats come from the rhythm of the notes";
            return gathered;
        }
    }
    auto beats = single_beats(session, id);
    if (!beats) return std::nullopt;
    Gathered gathered{std::move(*beats), BeatBasis::audio, session.settings().detect.tempo.min_bpm, session.settings().detect.tempo.max_bpm,
                      "onset", ""};
    // The source and its analysis need no null check here, because single_beats has returned a
    // value only if both exist.
    if (const auto* record = source->analysis->beats.as_ref()) {
        gathered.tracker = record->tracker;
        gathered.tracker_note = record->tracker_note;
    }
    return gathered;
}

// Both limits are inclusive, so a beat exactly on an edge of the selection is kept.
std::vector<std::int64_t> in_range(const std::vector<std::int64_t>& beats, const Detect& args) {
    std::vector<std::int64_t> kept;
    for (std::int64_t b : beats) {
        const double at = static_cast<double>(b);
        if (args.start_sample && at < *args.start_sample) continue;
        if (args.end_sample && at > *args.end_sample) continue;
        kept.push_back(b);
    }
    return kept;
}

// The ratio is new beats per detected beat, so 2.0 doubles the tempo. An unknown name gives none,
// which the caller reports.
std::optional<double> level_ratio(const std::string& level) {
    if (level == "half") return 0.5;
    if (level == "third") return 1.0 / 3.0;
    if (level == "double") return 2.0;
    if (level == "triple") return 3.0;
    if (level == "two_thirds") return 2.0 / 3.0;
    if (level == "three_halves") return 1.5;
    return std::nullopt;
}

// Output beat k lies at position k / r in the input, interpolated between neighbours. Beats 0,
// 100, 200 at ratio 2 give 0, 50, 100, 150, 200; at ratio 0.5 they give 0 and 200. Needs at least
// two beats, which detect checks before the call.
std::vector<std::int64_t> at_level(const std::vector<std::int64_t>& beats, double r) {
    std::vector<std::int64_t> out;
    const double n = static_cast<double>(beats.size());
    for (std::int64_t k = 0;; ++k) {
        const double x = static_cast<double>(k) / r;
        // The small tolerance keeps the last beat when division leaves x a hair above n - 1.
        if (!(x <= n - 1.0 + 1e-9)) break;
        // On the last beat x is n - 1, so the index is held at n - 2 and the fraction becomes 1,
        // which yields the last beat without reading past the end.
        const auto i = static_cast<std::size_t>(std::clamp(std::floor(x), 0.0, n - 2.0));
        const double a = static_cast<double>(beats[i]);
        const double b = static_cast<double>(beats[i + 1]);
        out.push_back(num::round_to<std::int64_t>((x - static_cast<double>(i)) * (b - a) + a));
    }
    return out;
}

// Splices the fresh map into the old one without a jump in beat numbers. If the fresh map has beat
// 0 at `first` where the old has 8, d0 is -8 and the fresh points move up by 8. If the fresh range
// then ends on 12 where the old map has 14, dl is 2 and the old points after it move down by 2.
TempoMap merged(const TempoMap& fresh, const TempoMap& old_map, double offset, double first, double last) {
    const TempoMap old_shifted = old_map.shifted(offset);
    const double d0 = fresh.sample_to_beat(first) - old_shifted.sample_to_beat(first);
    const double dl = old_shifted.sample_to_beat(last) - (fresh.sample_to_beat(last) - d0);
    // Copying first keeps the fresh map's other fields, so only the points are rebuilt.
    TempoMap out = fresh;
    out.points.clear();
    // The strict comparisons here and for the tail drop an old point lying exactly on an edge in
    // favour of the fresh map. Head, fresh part and tail are appended in that order to keep the
    // samples ascending.
    for (const TempoPoint& p : old_shifted.points)
        if (p.sample < first) out.points.push_back(p);
    for (const TempoPoint& p : fresh.points) out.points.push_back({p.beat - d0, p.sample});
    for (const TempoPoint& p : old_shifted.points)
        if (p.sample > last) out.points.push_back({p.beat - dl, p.sample});
    return out;
}

// Gathers beats, cuts them to the selection, judges the tempo, and only then applies the level,
// builds the map and writes it. A refused tempo is a successful result with `written` false and a
// reason, and it leaves the tempo maps as they were.
CmdResult<Value> detect(Session& session, Detect args) {
    auto& document = session.document;
    std::vector<std::uint32_t> ids;
    if (args.sources) {
        ids = *args.sources;
    } else {
        for (const auto& source : document.sources) ids.push_back(source.id);
    }
    if (ids.empty()) return failed("there is no source to detect the tempo of");

    auto gathered = ids.size() == 1 ? single_source_beats(session, ids[0]) : joint_beats(session, ids);
    if (!gathered) return failed("no tempo could be detected");
    std::vector<std::int64_t> beats = in_range(gathered->beats, args);
    if (beats.size() < 2) return failed("the selection holds fewer than two beats");

    const std::uint32_t rate = document.sample_rate;
    // Taken from the beats inside the selection and before any level is applied, so with `half` a
    // detected 200 BPM is judged as 200, not 100.
    const double detected = median_of(beats, rate);
    auto reason = refusal(session, ids, gathered->basis, detected, gathered->min_bpm, gathered->max_bpm);
    if (reason) {
        bool fell_back = false;
        // Second chance for a single source whose only fault is an unreliable rhythm: asking again
        // as if the notes were reliable shows whether the range or the note count would refuse it
        // anyway.
        if (ids.size() == 1 && gathered->basis == BeatBasis::unreliable_notes && session.settings().detect.rhythm.agree_fallback &&
            !refusal(session, ids, BeatBasis::reliable_notes, detected, gathered->min_bpm, gathered->max_bpm)) {
            const auto audio = single_beats(session, ids[0]);
            if (audio && audio->size() >= 2) {
                const double a = median_of(*audio, rate);
                const auto& limits = session.settings().detect.tempo;
                // The audio tempo must agree with that of the notes and lie in the audio limits:
                // with a tolerance of 0.05, notes at 120 BPM accept audio from 114 to 126. It is
                // the median over all audio beats, not just the selected ones.
                if (std::fabs(a / detected - 1.0) <= session.settings().detect.rhythm.agree_tolerance && a >= limits.min_bpm &&
                    a <= limits.max_bpm) {
                    auto kept = in_range(*audio, args);
                    // The audio beats take over only if two or more remain in the selection;
                    // otherwise the first reason stands.
                    if (kept.size() >= 2) {
                        beats = std::move(kept);
                        // The tracker fields must change along with the beats, or the result would
                        // still credit the rhythm of the notes.
                        const auto* record = document.source(ids[0])->analysis->beats.as_ref();
                        gathered->tracker = record != nullptr ? record->tracker : "onset";
                        gathered->tracker_note = record != nullptr ? record->tracker_note : "";
                        fell_back = true;
                    }
                }
            }
        }
        if (!fell_back) {
            Value result = Value::object({{"beats", static_cast<std::uint64_t>(beats.size())},
                                          {"median_bpm", number_or_null(detected)},
                                          {"reason", *reason},
                                          {"written", false}});
            add_mix_share(session, ids, result);
            return result;
        }
    }

    if (args.level) {
        const auto r = level_ratio(*args.level);
        if (!r)
            return invalid_args("level must be half, double, two_thirds, three_halves, third or triple, not " +
                                *args.level);
        beats = at_level(beats, *r);
    }

    TempoMap fresh = TempoMap::from_beats(beats, rate, 0.0);
    fresh.stored_origin = TempoOrigin::detected;
    if (ids.size() == 1) {
        const auto* source = document.source(ids[0]);
        const auto* record = source != nullptr && source->analysis ? source->analysis->beats.as_ref() : nullptr;
        if (record != nullptr && !record->downbeats.empty()) {
            // The downbeat is stored relative to the source and has to be moved to project samples
            // to compare with the beats.
            const std::int64_t down = record->downbeats.front() + document.source_origin(ids[0]);
            // Bar one moves only to an exact beat that has others before it. With beats 1000,
            // 2000, 3000 and a downbeat at 2000 it moves there; at level `half` only 1000 and 3000
            // remain, so it stays.
            if (beats.front() < down && std::find(beats.begin(), beats.end(), down) != beats.end())
                fresh.set_bar_one_at(static_cast<double>(down));
        }
    }

    // Assigning to a file takes effect with one source only; with several, the project tempo is
    // written.
    const bool to_file = ids.size() == 1 && args.assign_to_file;
    TempoMap* target = &document.tempo;
    double offset = 0.0;
    FileTempo* file = nullptr;
    if (to_file) {
        // Stores a default file tempo if there is none, so a merge has an old map to work with.
        auto found = file_tempo_mut(document, ids[0]);
        if (!found) return cmd_fail(std::move(found).error());
        file = *found;
        target = &file->map;
        offset = static_cast<double>(document.source_origin(ids[0]));
    }
    // Merging happens in project samples: the offset brings a file map onto the timeline, and the
    // write below takes it off again.
    if (args.merge)
        fresh = merged(fresh, *target, offset, static_cast<double>(beats.front()), static_cast<double>(beats.back()));
    if (file != nullptr) {
        // Back to samples of the source: with an origin of 5000, a beat at project sample 7000 is
        // stored at 2000.
        file->map = fresh.shifted(-offset);
        file->confirmed = true;
    } else {
        document.tempo = fresh;
        document.host_context.tempo = false;
    }

    // The count is the one after the level was applied, while both tempos describe the final map,
    // including any old parts a merge kept.
    Value result = Value::object({{"beats", static_cast<std::uint64_t>(beats.size())},
                                  {"bpm", number_or_null(fresh.bpm)},
                                  {"median_bpm", number_or_null(fresh.median_bpm())},
                                  {"tracker", gathered->tracker},
                                  {"tracker_note", gathered->tracker_note},
                                  {"written", true}});
    add_mix_share(session, ids, result);
    return result;
}

}  // namespace

// Asks for an undo snapshot because the body overwrites the project map or a source's file tempo
// in place.
CommandSpec row_detect() {
    return command<Detect>({.name = "tempo.detect",
                            .doc = "Detect the project tempo from sources' beats (several sources: joint detection on "
                                   "their summed onset strength). Notes before bar 1 go to bar -1 (anacrusis).",
                            .body = detect,
                            .undo = Undo::snapshot,
                            .tempo = TempoEffect::keeps_origin});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
