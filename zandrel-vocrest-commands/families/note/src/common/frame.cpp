#include "common/frame.h"

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::TransitionShape;

std::optional<TransitionShape> frame::transition_shape(float steepness_pct) {
    // NaN is not 0, so it keeps a (NaN) shape rather than restoring the original.
    if (steepness_pct == 0.0f) return std::nullopt;
    return TransitionShape{numeric::clamp(steepness_pct, -100.0f, 100.0f)};
}

}  // namespace zandrel_vocrest_commands::cmd_note
