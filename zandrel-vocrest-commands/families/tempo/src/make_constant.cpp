// tempo.make_constant: the project tempo (or a file tempo) made constant at its mean tempo.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Resolves a map from the optional source, has it reduce itself to one tempo, and reports that
// tempo. Without a source the project tempo is edited. A source that cannot be resolved fails
// before any edit.
struct Target {
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Target> {
    using T = zandrel_vocrest_commands::cmd_tempo::Target;
    static constexpr std::string_view name = "Target";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source).describe(
        "Edit the file tempo of this source (Assign Tempo mode) instead of the project tempo."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> make_constant(Session& session, Target args) {
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    target->map->make_constant();
    // Read back from the map after the edit, so the caller sees the tempo that was really set and
    // not the one from before.
    return Value::object({{"bpm", number_or_null(target->map->bpm)}});
}

}  // namespace

// `makes_user` is set for the command as a whole, so it also applies when the arguments name a
// source.
CommandSpec row_make_constant() {
    return command<Target>({.name = "tempo.make_constant",
                            .doc = "Make Tempo Constant (the mean tempo).",
                            .body = make_constant,
                            .undo = Undo::snapshot,
                            .tempo = TempoEffect::makes_user});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
