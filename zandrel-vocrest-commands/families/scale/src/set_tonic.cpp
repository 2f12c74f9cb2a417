// scale.set_tonic: the tonic of the current scale and its offset in cents.
#include "common/scale_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

struct Tonic {
    // Kept as a raw JSON value because the tonic may be a pitch class number or a note name;
    // scale_edit::parse_tonic settles which when the handler runs.
    Value tonic;
    // This default has an effect: a call that gives only a tonic sets the offset back to 0 and
    // does not keep the scale's earlier one.
    double offset_cents = 0.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Tonic> {
    using T = zandrel_vocrest_commands::cmd_scale::Tonic;
    static constexpr std::string_view name = "Tonic";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("tonic", &T::tonic).required(),
                   field("offset_cents", &T::offset_cents)
                       .range(-zandrel_vocrest_commands::arg_range::pitch_cents, zandrel_vocrest_commands::arg_range::pitch_cents));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_tonic(Session& session, Tonic args) {
    // Parsing comes before both writes, so a tonic that cannot be read leaves the old tonic and
    // offset together.
    auto tonic = scale_edit::parse_tonic(args.tonic);
    if (!tonic) return cmd_fail(std::move(tonic).error());
    session.document.scale.tonic = *tonic;
    session.document.scale.tonic_offset_cents = args.offset_cents;
    // The reply holds the parsed tonic and not the text that was given.
    return Value::object({{"tonic", *tonic}});
}

}  // namespace

CommandSpec row_set_tonic() {
    return command<Tonic>({.name = "scale.set_tonic",
                           .doc = "Set the scale's tonic (pitch class or note name) and its offset in cents.",
                           .body = set_tonic,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
