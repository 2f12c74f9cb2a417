// scale.set_reference_pitch: A4 typed, at concert pitch, at the session's default or detected
// from the notes.
#include <cmath>

#include "common/scale_common.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// A typed hz takes precedence over source when both are given. With neither, or with a source word
// the handler does not know, the command is refused.
struct Reference {
    std::optional<double> hz;
    std::optional<std::string> source;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Reference> {
    using T = zandrel_vocrest_commands::cmd_scale::Reference;
    static constexpr std::string_view name = "Reference";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // This range covers only a typed hz. A default or detected pitch does not pass through the
    // record, which is why the handler checks the range again.
    static constexpr auto fields = field_list(field("hz", &T::hz)
        .range(zandrel_vocrest_commands::arg_range::min_reference_hz, zandrel_vocrest_commands::arg_range::max_reference_hz),
                                              field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

using zandrel_vocrest_model::ReferenceSource;

// A4 from the plausible notes: 440 Hz moved by their mean deviation from the semitones, each
// note weighted by its length times its energy. A note whose deviation or weight is not a
// number adds nothing.
double detected_reference(const Document& document) {
    double sum = 0.0;
    double weights = 0.0;
    for (const auto& source : document.sources) {
        for (const Note& note : source.notes) {
            // Written as a negated comparison so that a plausibility of NaN is skipped too; a
            // plain test for <= 0 would let it through.
            if (!(note.analysed.plausibility > 0.0f)) continue;
            const double c = static_cast<double>(note.analysed.centre_cents);
            // The signed distance to the nearest semitone, from -50 to 50 cents. A centre of 6930
            // rounds to 69 semitones and gives 30; a centre of 6970 rounds to 70 and gives -30.
            const double d = c - 100.0 * zandrel_vocrest_math::numeric::round_half_away(c / 100.0);
            const double w = static_cast<double>(note.span.end - note.span.start) *
                             static_cast<double>(note.analysed.energy);
            // A single NaN or infinity in the sums would spoil the mean for all the other notes,
            // so such a note is left out of both sums.
            if (!std::isfinite(d) || !std::isfinite(w)) continue;
            sum += d * w;
            weights += w;
        }
    }
    // For example, weight 3 at 20 cents and weight 1 at -20 cents give (60 - 20) / 4 = 10 cents,
    // or about 442.55 Hz. Without any weight the division is avoided and the result is exactly 440
    // Hz.
    const double offset = weights > 0.0 ? sum / weights : 0.0;
    return 440.0 * std::exp2(offset / 1200.0);
}

CmdResult<Value> set_reference_pitch(Session& session, Reference args) {
    // These starting values serve two branches: concert keeps the 440 Hz and changes only the
    // source, while a typed hz changes only the pitch.
    double hz = 440.0;
    ReferenceSource source = ReferenceSource::typed;
    if (args.hz) {
        hz = *args.hz;
    } else if (args.source == "concert") {
        source = ReferenceSource::concert;
    } else if (args.source == "default") {
        hz = session.default_reference_pitch;
        source = ReferenceSource::default_;
    } else if (args.source == "detected") {
        hz = detected_reference(session.document);
        source = ReferenceSource::detected;
    } else {
        return invalid_args("give hz or source");
    }
    // Concert is exempt as its pitch is the fixed 440 Hz. The check comes before both writes, so a
    // refused pitch leaves the old pitch and its source in place together.
    if (source != ReferenceSource::concert && !scale_edit::reference_in_range(hz))
        return cmd_fail(scale_edit::reference_range_error());
    session.document.reference_pitch = hz;
    session.document.reference_source = source;
    return Value::object({{"hz", hz}});
}

}  // namespace

CommandSpec row_set_reference_pitch() {
    return command<Reference>({.name = "scale.set_reference_pitch",
                               .doc = "Set the reference pitch: `hz`, or `source` concert (440), default (the "
                                      "preference), detected (from the notes).",
                               .body = set_reference_pitch,
                               .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
