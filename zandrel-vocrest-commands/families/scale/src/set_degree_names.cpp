// scale.set_degree_names: Mode Ruler Set Mode Degree Names, from a preset or free texts.
#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Both fields are optional, and the handler settles the choice: a given preset wins even when
// names come with it, and a call with neither is refused.
struct Names {
    std::optional<std::string> preset;
    std::optional<std::vector<std::string>> names;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Names> {
    using T = zandrel_vocrest_commands::cmd_scale::Names;
    static constexpr std::string_view name = "Names";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("preset", &T::preset), field("names", &T::names));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> set_degree_names(Session& session, Names args) {
    Scale& scale = session.document.scale;
    if (args.preset) {
        const std::string& preset = *args.preset;
        // The preset is compared before the scale is touched, so an unknown word is refused with
        // every step name as it was. The comparison is exact, so "Roman" is refused.
        if (preset != "roman" && preset != "indian" && preset != "number" && preset != "solfege")
            return invalid_args("no name preset " + preset);
        scale.apply_name_preset(preset);
    } else if (args.names) {
        // The loop stops at the shorter list. With seven steps and three names, the first three
        // steps are renamed and the other four keep their names; names beyond the last step are
        // dropped, and an empty list succeeds without a change.
        for (std::size_t i = 0; i < args.names->size() && i < scale.steps.size(); ++i)
            scale.steps[i].name = std::move((*args.names)[i]);
    } else {
        return invalid_args("give preset or names");
    }
    // The reply is read back from the scale, so it has one entry per step, including steps that
    // kept their old name.
    zandrel_vocrest_json::Array names;
    for (const ScaleStep& step : scale.steps) names.emplace_back(step.name);
    return Value::object({{"names", Value(std::move(names))}});
}

}  // namespace

CommandSpec row_set_degree_names() {
    return command<Names>({.name = "scale.set_degree_names",
                           .doc = "Mode Ruler Set Mode Degree Names: a `preset` (roman, solfege, indian, number) or "
                                  "free text `names`, one per degree.",
                           .body = set_degree_names,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
