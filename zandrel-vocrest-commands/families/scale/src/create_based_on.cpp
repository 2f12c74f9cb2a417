// scale.create_based_on: Tuning Ruler Create New Scale Based On, the current scale renamed.
#include "common/tuning_common.h"
#include "zandrel_vocrest_math/white_space.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

struct Based {
    std::string name;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Based> {
    using T = zandrel_vocrest_commands::cmd_scale::Based;
    static constexpr std::string_view name = "Based";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // `required` makes the caller give a name but does not look at its content, so the command
    // body still has to test for an empty one.
    static constexpr auto fields = field_list(field("name", &T::name).required());
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> create_based_on(Session& session, Based args) {
    // White space at the ends is dropped, so " Major " is stored as "Major". A name made only of
    // white space becomes empty and is refused before the document is changed.
    const std::string name(zandrel_vocrest_math::text::trim_white_space(args.name));
    if (name.empty()) return invalid_args("name the new scale");
    // Only the name of the project scale is written. Its degrees, tonic and stretch stay in place,
    // and no second scale is stored.
    session.document.scale.name = name;
    return Value::object({{"scale", name}});
}

}  // namespace

CommandSpec row_create_based_on() {
    return command<Based>({.name = "scale.create_based_on",
                           .doc = "Tuning Ruler Create New Scale Based On: name a copy of the current scale; the "
                                  "degrees stay.",
                           .body = create_based_on,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
