// scale.set_degree: one degree's cents (Tuning Ruler), kind (Mode Ruler) and name; the notes
// follow as the document asks.
#include "common/scale_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Changes the given properties of one degree and leaves the absent ones as they are. The lock is
// tested first, then the index, and the document is written only after both have passed. A copy of
// the scale from before the edit goes to reflect_notes at the end.
struct Degree {
    std::uint64_t index = 0;
    std::optional<double> cents;
    std::optional<DegreeKind> kind;
    std::optional<std::string> name;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Degree> {
    using T = zandrel_vocrest_commands::cmd_scale::Degree;
    static constexpr std::string_view name = "Degree";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Only index is required. A call with nothing else is accepted and succeeds without altering
    // the degree.
    static constexpr auto fields = field_list(
        field("index", &T::index).required(),
        field("cents", &T::cents)
            .range(-zandrel_vocrest_commands::arg_range::pitch_cents, zandrel_vocrest_commands::arg_range::pitch_cents),
        field("kind", &T::kind),
        field("name", &T::name).describe("The degree's name (Tuning Ruler Assigned Note Name)."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_degree(Session& session, Degree args) {
    // Only cents and kind are subject to the lock, so a degree of a locked scale can still be
    // renamed. This is why the handler makes its own test and copy where the sibling commands call
    // unlocked_copy.
    if (args.cents || args.kind) {
        if (auto unlocked = scale_edit::ensure_unlocked(session.document); !unlocked)
            return cmd_fail(std::move(unlocked).error());
    }
    // Must be a copy and not a reference: the step below is edited in place, and a reference would
    // show the new values to reflect_notes.
    const Scale old_scale = session.document.scale;
    auto& steps = session.document.scale.steps;
    // Tested at full width before the cast to size_t; with seven degrees, 6 is the last index
    // accepted.
    if (args.index >= steps.size()) return invalid_args("no such degree");
    auto& step = steps[static_cast<std::size_t>(args.index)];
    if (args.name) step.name = std::move(*args.name);
    if (args.cents) step.cents = *args.cents;
    if (args.kind) step.kind = *args.kind;
    scale_edit::reflect_notes(session, old_scale);
    return Value::object({{"index", args.index}});
}

}  // namespace

CommandSpec row_set_degree() {
    return command<Degree>({.name = "scale.set_degree",
                            .doc = "Change one scale degree: its cents offset (Tuning Ruler) and kind (Mode Ruler: "
                                   "primary, secondary, ascending, descending, non_scale).",
                            .body = set_degree,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
