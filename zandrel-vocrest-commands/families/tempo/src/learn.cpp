// tempo.learn: the host's tempo changes heard during a transfer become the project tempo map;
// `stretch` also moves the transferred sources onto it.
#include <tuple>
#include <utility>
#include <vector>

#include "common/stretch.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Builds a tempo map from pairs of host sample and bpm, and makes it the project tempo in place of
// the old map. When `stretch` is set, the sources that came from a transfer are then auto
// stretched one by one. The new map has to be in the document before that step, because the
// stretch works from the session. The result lists the sources that were stretched.
struct Learn {
    std::vector<std::pair<double, double>> changes;
    bool stretch = false;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Learn> {
    using T = zandrel_vocrest_commands::cmd_tempo::Learn;
    static constexpr std::string_view name = "Learn";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("changes", &T::changes)
            .required()
            .pair_ranges(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples,
                         zandrel_vocrest_commands::arg_range::min_bpm, zandrel_vocrest_commands::arg_range::max_bpm)
            .describe("Tempo changes as [host sample, bpm] pairs, in any order."),
        field("stretch", &T::stretch).describe("Stretch the audio already transferred so it stays on its beats."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> learn(Session& session, Learn args) {
    // An empty list is refused before the old map is touched.
    if (args.changes.empty()) return invalid_args("no tempo changes to learn");
    auto& document = session.document;
    std::vector<zandrel_vocrest_model::TempoChange> changes;
    changes.reserve(args.changes.size());
    // The pairs are passed on in the order given; no sorting happens here, so `from_changes` has
    // to cope with any order.
    for (const auto& [sample, bpm] : args.changes) changes.push_back({sample, bpm});
    document.tempo = TempoMap::from_changes(changes, document.sample_rate);
    document.host_context.tempo = false;
    zandrel_vocrest_json::Array stretched;
    if (args.stretch) {
        // The ids are collected first because `auto_stretch_source` gets the whole session and may
        // change the source list, which must not happen while that list is being walked.
        std::vector<std::uint32_t> transferred;
        for (const auto& source : document.sources)
            if (source.transfer_host_start) transferred.push_back(source.id);
        // A source that cannot be stretched does not fail the command: its id is left out of
        // `stretched`, and the new tempo map and the other stretches stay.
        for (std::uint32_t id : transferred)
            if (auto done = auto_stretch_source(session, id)) stretched.push_back(Value(id));
    }
    return Value::object({{"bpm", number_or_null(document.tempo.bpm)},
                          {"points", static_cast<std::uint64_t>(document.tempo.points.size())},
                          {"stretched", Value(std::move(stretched))}});
}

}  // namespace

CommandSpec row_learn() {
    return command<Learn>({.name = "tempo.learn",
                           .doc = "Learn the host's tempo (transfer mode): the tempo map from (host sample, bpm) "
                                  "changes heard during playback; `stretch` also Auto Stretches the transferred audio "
                                  "to it.",
                           .body = learn,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
