// tempo.set_bar_one: a project sample (the first clip's start by default) becomes beat 0.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Picks a project sample, either the one given or the start of the earliest clip, and has the
// target map place beat 0 there. The sample is checked and the target resolved before the map is
// edited. The default comes from the clips of the whole project, even when a source's file tempo
// is the target.
struct BarOne {
    std::optional<double> sample;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::BarOne> {
    using T = zandrel_vocrest_commands::cmd_tempo::BarOne;
    static constexpr std::string_view name = "BarOne";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("sample", &T::sample)
        .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples),
                                              field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

double first_clip_position(const Document& document) {
    // Starts empty rather than at 0, because a start value of 0 would win over clips that all
    // begin later. Clips at 48000 and 24000 give 24000, whatever track they are on; a project
    // without clips gives 0.
    std::optional<std::int64_t> first;
    for (const auto& track : document.tracks)
        for (const auto& clip : track.clips) first = first ? std::min(*first, clip.position) : clip.position;
    return static_cast<double>(first.value_or(0));
}

CmdResult<Value> set_bar_one(Session& session, BarOne args) {
    const double at = args.sample ? *args.sample : first_clip_position(session.document);
    if (!std::isfinite(at)) return invalid_args("the sample must be a finite number");
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    // The map takes positions from its own origin: with `at` 24000 and an origin of 4000, it gets
    // 20000.
    target->map->set_bar_one_at(at - target->origin);
    // Reports the project sample, before the origin is taken off, so a caller who gave none learns
    // which was used.
    return Value::object({{"sample", number_or_null(at)}});
}

}  // namespace

CommandSpec row_set_bar_one() {
    return command<BarOne>({.name = "tempo.set_bar_one",
                            .doc = "Set Bar 1 to a project sample position (default the start of the file).",
                            .body = set_bar_one,
                            .undo = Undo::snapshot,
                            .tempo = TempoEffect::makes_user});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
