// scale.set: the project scale from the library by name, or from cents steps, on a tonic.
#include "common/scale_common.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Resolves the tonic, builds the new scale aside and assigns it to the project in a single step at
// the end. Each refusal returns before that assignment, so a bad tonic, an unknown name or missing
// arguments leave the current scale untouched. Unlike the commands that edit single degrees, this
// one replaces the scale without calling reflect_notes.
struct SetScale {
    std::optional<std::string> name;
    std::optional<std::vector<double>> cents;
    // Held as a raw value because it may be a number or a string; parse_tonic sorts that out.
    Value tonic;   // null: the current tonic
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::SetScale> {
    using T = zandrel_vocrest_commands::cmd_scale::SetScale;
    static constexpr std::string_view name = "SetScale";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("name", &T::name),
                   field("cents", &T::cents)
                       .range(-zandrel_vocrest_commands::arg_range::pitch_cents, zandrel_vocrest_commands::arg_range::pitch_cents),
                        field("tonic", &T::tonic).describe("Pitch class 0 to 11 or a name like \"D\" or \"F#\"."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set(Session& session, SetScale args) {
    Scale& current = session.document.scale;
    // A copy taken before current is overwritten, and the fallback when no tonic is given: a
    // project on tonic 2 stays on 2 under its new scale.
    std::uint8_t tonic = current.tonic;
    if (!args.tonic.is_null()) {
        auto parsed = scale_edit::parse_tonic(args.tonic);
        if (!parsed) return cmd_fail(std::move(parsed).error());
        tonic = *parsed;
    }
    Scale next;
    // The name takes precedence: when both are given, cents is ignored, and an unknown name is
    // refused without falling back to it.
    if (args.name) {
        auto found = zandrel_vocrest_model::scale::library_scale(*args.name);
        if (!found) return invalid_args("no scale " + *args.name);
        next = std::move(*found);
    } else if (args.cents) {
        next = Scale::from_cents("Custom", tonic, *args.cents);
    } else {
        return invalid_args("give name or cents");
    }
    // A library scale arrives with a tonic of its own, which must give way to the one resolved
    // above.
    next.tonic = tonic;
    current = std::move(next);
    return Value::object({{"scale", current.name}, {"tonic", current.tonic}});
}

}  // namespace

CommandSpec row_set() {
    return command<SetScale>({.name = "scale.set",
                              .doc = "Set the project scale from the library by name, or from cents steps, on a tonic "
                                     "(pitch class or name).",
                              .body = set,
                              .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
