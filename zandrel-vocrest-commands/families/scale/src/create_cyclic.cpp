// scale.create_cyclic: the project scale becomes a generator interval stacked within a period.
#include <algorithm>
#include <cmath>

#include "common/scale_common.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The decoded arguments. `count` starts at 0, which its range excludes, but the field is required;
// only the period has a usable default, one octave of 1200 cents.
struct Cyclic {
    double generator_cents = 0.0;
    std::uint64_t count = 0;
    double period_cents = 1200.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Cyclic> {
    using T = zandrel_vocrest_commands::cmd_scale::Cyclic;
    static constexpr std::string_view name = "Cyclic";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("generator_cents", &T::generator_cents)
            .range(-zandrel_vocrest_commands::arg_range::pitch_cents, zandrel_vocrest_commands::arg_range::pitch_cents)
            .required(),
                        field("count", &T::count)
                            .range(1, zandrel_vocrest_commands::scale_edit::max_scale_steps)
                            .required(),
                        field("period_cents", &T::period_cents)
                            .range(1, zandrel_vocrest_commands::arg_range::pitch_cents));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Builds the new scale completely before replacing the old one. The stack's highest multiple is `n
// - 1`, because the first degree is the zeroth: 7 degrees of 700 cents reach 6 * 700 = 4200 cents,
// which lies 600 cents into a period of 1200. As `n` is at least 1, the unsigned `n - 1` cannot
// wrap around.
CmdResult<Value> create_cyclic(Session& session, Cyclic args) {
    // 1 to `max_scale_steps`, as the argument's range holds it.
    const auto n = static_cast<std::uint32_t>(args.count);
    // The largest stacked multiple must stay a number, or its place in the period is none.
    if (!std::isfinite(static_cast<double>(n - 1) * args.generator_cents))
        return invalid_args("generator too large for the count");
    // A reference into the document: the tonic is read through it for the new scale, and the
    // assignment below replaces the project scale itself.
    Scale& scale = session.document.scale;
    auto next = zandrel_vocrest_model::scale::cyclic_scale("Cyclic", scale.tonic, n, args.generator_cents,
                                                           args.period_cents);
    // On an error the function returns here with the project scale still as it was.
    if (!next) return invalid_args(std::move(next).error());
    scale = std::move(*next);
    return Value::object({{"steps", static_cast<std::uint64_t>(scale.steps.size())}});
}

}  // namespace

CommandSpec row_create_cyclic() {
    return command<Cyclic>({.name = "scale.create_cyclic",
                            .doc = "Create a cyclic scale from a generator interval in cents stacked `count` times "
                                   "within a period.",
                            .body = create_cyclic,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
