// scale.detect: the Scale Detective. The scale the pitches of the chosen notes suggest, and on
// request the project scale.
#include <cmath>

#include "zandrel_vocrest_commands/select_arg.h"
#include "common/scale_common.h"
#include "zandrel_vocrest_analysis/scale_detective.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The decoded arguments. With `apply` off the command only reports what it found. `keep_tonic` and
// `sensitivity` are handed on to the detector unchanged.
struct Detect {
    std::optional<std::string> select;
    double sensitivity = 50.0;
    bool apply = false;
    bool keep_tonic = false;
    bool non_cyclic = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Detect> {
    using T = zandrel_vocrest_commands::cmd_scale::Detect;
    static constexpr std::string_view name = "Detect";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
                                                   field("sensitivity", &T::sensitivity).range(0, 100),
                                                   field("apply", &T::apply),
        field("keep_tonic", &T::keep_tonic),
        field("non_cyclic", &T::non_cyclic)
            .describe("Non cyclic: treat the whole range as one scale (no octave repetition)."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

namespace detective = zandrel_vocrest_analysis::scale_detective;

// Collects one weighted pitch for each usable note, hands them to the detector and reports the
// scale found. The document is written only at the end and only with `apply`.
CmdResult<Value> detect(Session& session, Detect args) {
    Document& document = session.document;
    auto ids = selector::resolve_or_all(document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // Taken off each note's pitch, so that the points are measured from the reference and not from
    // absolute pitch.
    const double reference = static_cast<double>(util::ref_offset(document));
    std::vector<detective::PitchPoint> points;
    for (const std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const Note& note = *found->note;
        // Written as a negated comparison so that a plausibility that is not a number is skipped
        // too, along with zero and negative ones.
        if (!(note.analysed.plausibility > 0.0f)) continue;
        const double pitch = static_cast<double>(note.edited_centre_cents()) - reference;
        // Long and loud notes count for more: the weight is the note's length times its analysed
        // energy.
        const double weight =
            static_cast<double>(note.span.end - note.span.start) * static_cast<double>(note.analysed.energy);
        if (!std::isfinite(pitch) || !std::isfinite(weight)) continue;   // no place in the histogram
        points.push_back({pitch, weight});
    }
    detective::ScaleRequest request;
    request.points = points;
    request.keep_tonic = args.keep_tonic;
    request.sensitivity_pct = args.sensitivity;
    // The project's tonic in cents: tonic 2 with an offset of 15 gives 215.
    request.tonic_cents = document.scale.tonic * 100.0 + document.scale.tonic_offset_cents;
    // A million cents is over 833 octaves, far wider than any musical range, so in the non-cyclic
    // case pitches an octave apart are not folded together.
    request.period_cents = args.non_cyclic ? 1000000.0 : 1200.0;
    Scale found = detective::detect_scale(request);
    found.non_cyclic = args.non_cyclic;

    zandrel_vocrest_json::Array steps;
    for (const auto& step : found.steps) steps.emplace_back(step.cents);
    // The result is built before `found` is moved into the document, because its fields may not be
    // relied on after the move.
    Value result = Value::object(
        {{"steps", Value(std::move(steps))}, {"tonic", found.tonic}, {"tonic_offset", found.tonic_offset_cents}});
    if (args.apply) document.scale = std::move(found);
    return result;
}

}  // namespace

// The undo kind is fixed for the command, so it is a snapshot even for a call that leaves `apply`
// off.
CommandSpec row_detect() {
    return command<Detect>({.name = "scale.detect",
                            .doc = "Scale Detective: find the scale of the selected (or all) notes. `apply` sets it; "
                                   "`keep_tonic` keeps the current tonic.",
                            .body = detect,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
