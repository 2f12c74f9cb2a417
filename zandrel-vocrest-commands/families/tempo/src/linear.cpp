// tempo.linear: a tempo that changes linearly between two beats.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
struct Linear {
    double start_beat = 0.0;
    double end_beat = 0.0;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Linear> {
    using T = zandrel_vocrest_commands::cmd_tempo::Linear;
    static constexpr std::string_view name = "Linear";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("start_beat", &T::start_beat).required(),
                                                   field("end_beat", &T::end_beat).required(),
                                                   field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> linear(Session& session, Linear args) {
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    target->map->linear_progression(args.start_beat, args.end_beat);
    return Value::object();
}

}  // namespace

CommandSpec row_linear() {
    return command<Linear>({.name = "tempo.linear",
                            .doc = "Create a Linear Tempo Progression between two beats.",
                            .body = linear,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
