// tempo.region: the tempo regions of a file tempo: add or remove a boundary, or set how many
// sub beats make a quarter note in a region.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "common/tempo_common.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Edits the list of regions in a source's file tempo, with `action` choosing between three edits.
// The project sample is first made relative to the source's origin, since region starts are stored
// that way. The list is kept sorted by start, which the lookup of the region at a position relies
// on. The reply gives the number of regions after the edit.
struct Region {
    std::uint32_t source = 0;
    std::string action;
    double sample = 0.0;
    std::optional<std::uint32_t> subdivision;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Region> {
    using T = zandrel_vocrest_commands::cmd_tempo::Region;
    static constexpr std::string_view name = "Region";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("source", &T::source).required(),
        field("action", &T::action).required().describe("\"add\", \"remove\" or \"subdivision\"."),
        field("sample", &T::sample)
            .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
            .required()
            .describe("Project sample position of the boundary, or of any point inside the region for `subdivision`."),
        field("subdivision", &T::subdivision)
            .range(1, 64)
            .describe("Sub beats per quarter note (1 to 32) for `subdivision`."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::TempoRegion;

// The last region that starts at or before the position (index), or none.
std::optional<std::size_t> holding(const std::vector<TempoRegion>& regions, double position) {
    // Keeps overwriting the match, so the last one wins; with sorted starts that is the closest
    // one before the position. For starts 0, 48000 and 96000, position 50000 gives index 1. A
    // position before the first start, or NaN, gives none.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (regions[i].start <= position) found = i;
    return found;
}

CmdResult<Value> region(Session& session, Region args) {
    const double origin = static_cast<double>(session.document.source_origin(args.source));
    auto file = file_tempo_mut(session.document, args.source);
    if (!file) return cmd_fail(std::move(file).error());
    auto& regions = (*file)->regions;
    const double position = args.sample - origin;
    if (args.action == "add") {
        const auto before = holding(regions, position);
        // The new region inherits the subdivision of the region it splits, so adding a boundary
        // alone does not change how sub beats are counted. With no region before it, the
        // subdivision is 1.
        const std::uint32_t subdivision = before ? regions[*before].subdivision : 1;
        const double start = position >= 0.0 ? position : 0.0;   // NaN fails the test too
        regions.push_back(TempoRegion{start, subdivision});
        // The new region was appended at the end, so the order has to be restored before the next
        // lookup.
        num::sort_total_by(regions, [](const TempoRegion& r) { return r.start; });
    } else if (args.action == "remove") {
        // The first region's start is not a removable boundary, so at least two regions are
        // needed.
        if (regions.size() < 2) return failed("there is no region boundary to remove");
        // The search begins at index 1 to leave the first region out, even when its start is
        // closest: for starts 0 and 48000, position 100 removes the one at 48000. On a tie the
        // earlier boundary goes, as the comparison is strict.
        std::size_t nearest = 1;
        for (std::size_t i = 2; i < regions.size(); ++i)
            if (std::fabs(regions[i].start - position) < std::fabs(regions[nearest].start - position)) nearest = i;
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(nearest));
    } else if (args.action == "subdivision") {
        const std::uint32_t sub = args.subdivision.value_or(1);
        // This limit is tighter than the field's own range, so values from 33 to 64 are refused
        // here. An omitted subdivision counts as 1.
        if (sub < 1 || sub > 32) return invalid_args("a subdivision is 1 to 32 sub beats per quarter note");
        // A file tempo read without regions gets its first region here.
        if (regions.empty()) regions.push_back(TempoRegion{0.0, 1});
        // A position before the first start falls back to region 0, which exists because an empty
        // list was filled just above.
        regions[holding(regions, position).value_or(0)].subdivision = sub;
    } else {
        return invalid_args("bad region action " + args.action);
    }
    return Value::object({{"regions", static_cast<std::uint64_t>(regions.size())}});
}

}  // namespace

CommandSpec row_region() {
    return command<Region>({.name = "tempo.region",
                            .doc = "Tempo regions of a file tempo: add a region boundary, remove one (double click its "
                                   "handle), or set how many sub beats make a quarter note in a region.",
                            .body = region,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
