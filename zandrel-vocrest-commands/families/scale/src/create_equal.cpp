// scale.create_equal: the project scale becomes an equal division of a period.
#include <algorithm>

#include "common/scale_common.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The decoded arguments. `steps` is required and its range starts at 1, so the 0 here is only a
// starting value. The period may be something other than an octave.
struct Equal {
    std::uint64_t steps = 0;
    double period_cents = 1200.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Equal> {
    using T = zandrel_vocrest_commands::cmd_scale::Equal;
    static constexpr std::string_view name = "Equal";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("steps", &T::steps).range(1, zandrel_vocrest_commands::scale_edit::max_scale_steps).required(),
                   field("period_cents", &T::period_cents).range(1, zandrel_vocrest_commands::arg_range::pitch_cents));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> create_equal(Session& session, Equal args) {
    // 1 to `max_scale_steps`, as the argument's range holds it.
    const auto n = static_cast<std::uint32_t>(args.steps);
    // A reference, so the assignment below changes the document. `equal_division` has finished
    // before its result is assigned, which is why the old tonic can still be read and carried
    // over.
    Scale& scale = session.document.scale;
    // The name is made from the step count alone: 19 steps are called "19 EDO" whatever the
    // period. With the default period each step is 1200 / 19, about 63.16 cents.
    scale = zandrel_vocrest_model::scale::equal_division(std::to_string(args.steps) + " EDO", scale.tonic, n,
                                                         args.period_cents);
    return Value::object({{"steps", static_cast<std::uint64_t>(scale.steps.size())}});
}

}  // namespace

CommandSpec row_create_equal() {
    return command<Equal>({.name = "scale.create_equal",
                           .doc = "Create an equal division of a period (cents) into `steps` steps.",
                           .body = create_equal,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
