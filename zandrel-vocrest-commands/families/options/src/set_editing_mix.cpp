// options.set_editing_mix: the Editing Mix Fader, saved in the project.
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_options {

namespace {

struct EditingMix {
    float value = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_options

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_options::EditingMix> {
    using T = zandrel_vocrest_commands::cmd_options::EditingMix;
    static constexpr std::string_view name = "EditingMix";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("value", &T::value).required().range(-1, 1));
};

namespace zandrel_vocrest_commands::cmd_options {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

CmdResult<Value> editing_mix(Session& session, EditingMix args) {
    const float v = args.value;
    // A change is an undo step of its own (which marks the session modified), and undoing it
    // puts the mix from before it back; the same value takes none.
    if (v != session.document.prefs.editing_mix) {
        session.push_undo("options.set_editing_mix");
        session.undo_stack.back().restores_editing_mix = true;
    }
    session.set_editing_mix(v);
    return Value::object({{"editing_mix", v}});
}

}  // namespace

CommandSpec row_set_editing_mix() {
    return command<EditingMix>({.name = "options.set_editing_mix",
                                .doc = "Editing Mix Fader, -1 to 1: -1 plays only the editable tracks, 0 plays "
                                       "editable and reference tracks equally, 1 plays the reference tracks twice as "
                                       "loud. The value is saved in the project.",
                                .body = editing_mix,
                                .changes = Changes::document});
}

}  // namespace zandrel_vocrest_commands::cmd_options
