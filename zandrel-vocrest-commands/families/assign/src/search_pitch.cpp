// assign.search_pitch: the note's audio searched for a pitch near a target, its curve and centre
// recalculated.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/assign_common.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_assign {

namespace {

// `range_cents` reaches this far below and above `cents`, so the default of 700 searches a band
// 1400 cents wide.
struct Search {
    std::uint64_t note = 0;
    float cents = 0.0f;
    float range_cents = 700.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Search> {
    using T = zandrel_vocrest_commands::cmd_assign::Search;
    static constexpr std::string_view name = "Search";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // `cents` is required, so its initialiser of 0 is never used as a target. `range_cents` may be
    // left out, and its initialiser then also shows up as the default in the schema.
    static constexpr auto fields =
        field_list(field("note", &T::note).required(), field("cents", &T::cents).required().range(0, 12700),
                        field("range_cents", &T::range_cents).range(0, 2400).describe("Search range around `cents`, in cents."));
};

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

// The pitch track of the whole source inside the band around the target, laid on the hop of
// the source's own analysis, so the rewritten curve lines up with the frames that splitting,
// merging and rendering read for this source.
CmdResult<Value> search_pitch(Session& session, Search args) {
    auto& document = session.document;
    // This lookup serves only for reading. The note is fetched again for writing once a pitch has
    // been found, so the failures before that point leave it untouched.
    const auto found = document.find_note(args.note);
    if (!found) return invalid_args("no note " + std::to_string(args.note));
    const auto audio = session.audio_of(found->source);
    if (!audio) return failed("no audio");
    const Source* source = document.source(found->source);

    // The reference pitch in Hz sits at 6900 cents, and 1200 cents double the frequency.
    const double r = document.reference_pitch;
    const float low_cents = args.cents - args.range_cents;
    const float high_cents = args.cents + args.range_cents;
    auto frame_config = session.settings().detect.frames;
    // With a reference of 440 Hz, a target of 5750 and a range of 300, the band runs from 5450 to
    // 6050 cents, about 190 to 269 Hz. The limits of 30 and 4000 Hz hold however wide the request
    // is.
    frame_config.min_f0 = std::max(30.0, r * std::exp2((static_cast<double>(low_cents) - 6900.0) / 1200.0));
    frame_config.max_f0 = std::min(4000.0, r * std::exp2((static_cast<double>(high_cents) - 6900.0) / 1200.0));
    // A source hop of 240 samples at 48000 Hz gives 0.005 s, which replaces the hop from the
    // settings. The test on the rate avoids a division by zero.
    if (audio->sample_rate > 0)
        frame_config.hop_seconds =
            static_cast<double>(split::frame_hop(*source)) / static_cast<double>(audio->sample_rate);

    // The whole source is analysed, not just the note, so frame k starts counting at the source's
    // first sample and can be used directly as `frame_start`.
    const auto mono = audio->mid();
    const auto raw = zandrel_vocrest_analysis::frames::analyse_frames(mono.samples(), audio->sample_rate, frame_config);
    const auto tracked = zandrel_vocrest_analysis::track::track(raw, audio->sample_rate, session.settings().detect.track);

    const auto span = found->note->span;
    // A hop of at least 1 keeps the divisions below defined.
    const std::int64_t hop = std::max<std::int64_t>(static_cast<std::int64_t>(raw.hop), 1);
    const std::int64_t frame_count = static_cast<std::int64_t>(tracked.f0_hz.size());
    // Both ends round down to whole frames and `last` is exclusive. A span of 0 to 24000 on a hop
    // of 240 gives frames 0 to 99. The clamps keep the indices inside the track.
    const std::int64_t first = std::max<std::int64_t>(span.start / hop, 0);
    const std::int64_t last = std::min(span.end / hop, frame_count);
    std::vector<float> cents;
    for (std::int64_t k = first; k < last; ++k)
        cents.push_back(zandrel_vocrest_analysis::segment::hz_to_cents(tracked.f0_hz[static_cast<std::size_t>(k)], r));
    // NaN marks a frame without pitch. The test also holds for an empty list, so a note that
    // covers no whole frame step, or lies beyond the track, fails here too.
    if (std::none_of(cents.begin(), cents.end(), [](float c) { return !std::isnan(c); }))
        return failed("no pitch found near the target");

    // Equal weights let each frame count the same towards the centre, whatever its loudness.
    const std::vector<float> weights(cents.size(), 1.0f);
    const float centre = zandrel_vocrest_analysis::segment::weighted_centre(cents, weights, {});
    std::vector<float> curve(cents.size());
    // The curve holds offsets from the centre: a frame at 5710 with a centre of 5700 becomes 10.
    // Frames without pitch stay NaN.
    for (std::size_t i = 0; i < cents.size(); ++i) curve[i] = cents[i] - centre;
    // The drift filter needs the rate of the curve, not of the audio: 48000 / 240 is 200 frames
    // per second.
    const double frame_rate = static_cast<double>(audio->sample_rate) / static_cast<double>(hop);
    std::vector<float> drift =
        zandrel_vocrest_analysis::drift::drift(curve, frame_rate, zandrel_vocrest_analysis::drift::butterworth_at(2.5));

    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    // These fields describe one result and must change together. `frame_start` places the first
    // curve point, and curve and drift are offsets that mean nothing without the new centre.
    auto& analysed = (*note)->analysed;
    analysed.frame_start = static_cast<std::uint64_t>(first);
    analysed.curve = std::move(curve);
    analysed.drift = std::move(drift);
    analysed.centre_cents = centre;
    analysed.plausibility = 1.0f;
    (*note)->revision += 1;
    return Value::object({{"centre_cents", util::number(centre)}, {"note", Value(args.note)}});
}

}  // namespace

CommandSpec row_search_pitch() {
    return command<Search>({.name = "assign.search_pitch",
                            .doc = "Activation Tool drag: search the note's audio for a pitch near `cents` and "
                                   "recalculate its curve and centre.",
                            .body = search_pitch, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
