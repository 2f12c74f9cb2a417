// tempo.rhythm: the rhythm each source's notes read as, reported without changing anything.
#include <tuple>
#include <vector>

#include "common/tempo_common.h"
#include "zandrel_vocrest_commands/rhythm_source.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Builds one report for each requested source by running the rhythm reading on its notes and
// copying out the figures. The sources are those listed in the arguments, or all in the document
// when the list is omitted. The rhythm found is returned to the caller and is not stored here.
struct RhythmArgs {
    std::optional<std::vector<std::uint32_t>> sources;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::RhythmArgs> {
    using T = zandrel_vocrest_commands::cmd_tempo::RhythmArgs;
    static constexpr std::string_view name = "RhythmArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("sources", &T::sources).describe("The sources, all when omitted."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

using zandrel_vocrest_analysis::rhythm::LineSet;

CmdResult<Value> rhythm(Session& session, RhythmArgs args) {
    std::vector<std::uint32_t> ids;
    // An omitted list and an empty one differ: omitted means every source, while empty gives an
    // empty report. Listed ids are used as they stand, so the reports follow the caller's order
    // and an id listed twice is reported twice.
    if (args.sources) {
        ids = *args.sources;
    } else {
        for (const auto& source : session.document.sources) ids.push_back(source.id);
    }
    zandrel_vocrest_json::Array reports;
    for (std::uint32_t id : ids) {
        const auto found = rhythm_source::quantize_rhythm(session, id);
        const auto& r = found.rhythm;
        // `assigned` counts the notes that were given a position and `events` the notes that were
        // read, so comparing the two shows how much of the source fits the rhythm.
        reports.push_back(Value::object({{"assigned", static_cast<std::uint64_t>(r.assignments.size())},
                                         {"beats", static_cast<std::uint64_t>(r.beats.size())},
                                         {"events", static_cast<std::uint64_t>(found.note_ids.size())},
                                         {"line_set", r.line_set == LineSet::Triple ? "Triple" : "Duple"},
                                         {"llr", number_or_null(r.llr)},
                                         {"median_bpm", number_or_null(r.median_bpm)},
                                         {"reliable", r.reliable},
                                         {"source", id},
                                         {"variable", r.variable}}));
    }
    return Value::object({{"sources", Value(std::move(reports))}});
}

}  // namespace

// No `.undo` is given, unlike the editing commands, because there is no edit to take back.
CommandSpec row_rhythm() {
    return command<RhythmArgs>({.name = "tempo.rhythm",
                                .doc = "The rhythm of each source's notes: the tempo it reads, whether it is reliable "
                                       "(`llr` against `min_llr`), the line set and how many notes have a position. "
                                       "Reads nothing into the project.",
                                .body = rhythm});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
