// scale.set_default_reference_pitch: the session's default A4, which source "default" sets.
#include "common/scale_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Picks a frequency, either the given one or the project's current reference pitch, checks it and
// stores it in the session. The document is only read, so the project keeps its tuning and no undo
// mode is registered; the front end is told instead that a preference is written.
struct DefaultReference {
    std::optional<double> hz;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::DefaultReference> {
    using T = zandrel_vocrest_commands::cmd_scale::DefaultReference;
    static constexpr std::string_view name = "DefaultReference";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The range applies to a value the caller supplies; an absent one is left to the handler.
    static constexpr auto fields = field_list(
        field("hz", &T::hz)
            .range(zandrel_vocrest_commands::arg_range::min_reference_hz, zandrel_vocrest_commands::arg_range::max_reference_hz)
            .describe("The new default A4 in Hz; the project's current reference pitch when absent."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_default_reference_pitch(Session& session, DefaultReference args) {
    const double hz = args.hz.value_or(session.document.reference_pitch);
    // The fallback comes from the document and has not passed the argument range, so the chosen
    // value is checked here whichever way it came.
    if (!scale_edit::reference_in_range(hz)) return cmd_fail(scale_edit::reference_range_error());
    // Stored on the session, outside the document.
    session.default_reference_pitch = hz;
    return Value::object({{"hz", hz}});
}

}  // namespace

CommandSpec row_set_default_reference_pitch() {
    return command<DefaultReference>(
        {.name = "scale.set_default_reference_pitch",
         .doc = "Reference Pitch Ruler Set as Default: the default A4 that source default sets (Preferences); `hz`, "
                "or the project's reference pitch.",
         .body = set_default_reference_pitch,
         .front_end = FrontEnd::writes_preference});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
