// scale.round_to_equal_temperament: Tuning Ruler, every degree on its nearest semitone, the
// stretch and the tonic offset cleared.
#include <cmath>

#include "common/tuning_common.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Rebuilds the degree list on multiples of 100 cents, merging neighbours that land on the same
// one, and resets the other tuning fields that would pull pitches off that grid. The earlier copy
// goes to reflect_notes once all of these are in place.
CmdResult<Value> round_to_et(Session& session, NoArgs) {
    auto old_scale = unlocked_copy(session);
    if (!old_scale) return cmd_fail(std::move(old_scale).error());
    Scale& scale = session.document.scale;
    std::vector<ScaleStep> kept;
    for (ScaleStep step : scale.steps) {
        step.cents = zandrel_vocrest_math::numeric::round_half_away(step.cents / 100.0) * 100.0;
        // Only the last kept degree is compared, and the earlier one wins: 390 and 410 both round
        // to 400, and the degree from 390 keeps its kind and name.
        if (!kept.empty() && std::fabs(step.cents - kept.back().cents) < 1e-9) continue;
        kept.push_back(std::move(step));
    }
    scale.steps = std::move(kept);
    scale.stretch_cents_per_octave = 0.0;
    scale.stretch_curve.clear();
    scale.tonic_offset_cents = 0.0;
    scale_edit::reflect_notes(session, *old_scale);
    return step_count(session);
}

}  // namespace

CommandSpec row_round_to_equal_temperament() {
    return command<NoArgs>({.name = "scale.round_to_equal_temperament",
                            .doc = "Tuning Ruler: round every degree to the nearest equal tempered semitone and clear "
                                   "the stretch.",
                            .body = round_to_et,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
