// note.set_pitch_curve_scale: Pitch Modulation and Pitch Drift of notes.
#include <optional>
#include <utility>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Edits two percentages on each selected note, the modulation and the drift scale of its pitch
// curve, as absolute values or as changes. The record admits a wide range, and the body narrows it
// for absolute values before it resolves the selector, so an argument error wins over a selector
// error. A percentage that is not given keeps its current value. A call with neither still marks
// the notes as set by hand and raises their revisions.
struct CurveScale {
    selector::SelectText select;
    std::optional<float> modulation_pct;
    std::optional<float> drift_pct;
    bool relative = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::CurveScale> {
    using T = zandrel_vocrest_commands::cmd_note::CurveScale;
    static constexpr std::string_view name = "CurveScale";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The range of a single field cannot depend on `relative`, so the reader admits the widest
    // case: 400 is the full way from -200 to 200. The tighter limit for absolute values is left to
    // the body.
    static constexpr auto fields =
        field_list(
            zandrel_vocrest_commands::selector::select_field(&T::select),
            field("modulation_pct", &T::modulation_pct)
                .range(-400, 400)
                .describe("Modulation scale in percent: -200 to 200, or with `relative` a change of -400 to 400."),
            field("drift_pct", &T::drift_pct)
                .range(-400, 400)
                .describe("Drift scale in percent: -200 to 200, or with `relative` a change of -400 to 400."),
            field("relative", &T::relative));
};

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::TransitionShape;

namespace {

CmdResult<Value> set_curve_scale(Session& session, CurveScale args) {
    constexpr float bound = 200.0f;
    // The key travels with the value so that the message names the right argument. The condition
    // asks for "not inside" rather than "outside", so a NaN is refused as well.
    for (const auto& [key, given] : {std::pair{"modulation_pct", args.modulation_pct}, std::pair{"drift_pct", args.drift_pct}})
        if (!args.relative && given && !(*given >= -bound && *given <= bound))
            return invalid_args(zandrel_vocrest_json::messages::out_of_range(
                key, zandrel_vocrest_json::messages::number(*given), -bound, bound));
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // Both percentages go through the same rule. With `relative`, 150 plus 100 makes 250 and is
    // held to 200; without an argument the current value passes through the clamp unchanged if it
    // is in range.
    auto updated = [&](float current, std::optional<float> given) {
        const float value = given ? (args.relative ? current + *given : *given) : current;
        return numeric::clamp(value, -bound, bound);
    };
    return frame::each_note(session, *ids, [&](Note& note) {
        auto& scale = note.edits.pitch_curve_scale;
        scale.modulation_pct = updated(scale.modulation_pct, args.modulation_pct);
        scale.drift_pct = updated(scale.drift_pct, args.drift_pct);
        // Set even when neither percentage changes, in line with a pitch move of 0, which also
        // counts as an edit by hand.
        note.edits.pitch_manual = true;
    });
}

}  // namespace

CommandSpec row_set_pitch_curve_scale() {
    return command<CurveScale>({.name = "note.set_pitch_curve_scale",
                                .doc = "Set Pitch Modulation and Pitch Drift in percent (100 original, 0 flat, "
                                       "negative inverts). `relative` adds.",
                                .body = set_curve_scale, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
