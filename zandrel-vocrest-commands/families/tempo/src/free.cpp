// tempo.free: Free Tempo Assignment on or off, for the project or in ranges of a file tempo.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Switches free assignment through one of two paths, chosen by whether `source` is given. Without
// it, a single flag on the project tempo is set and the beat bounds are not read. With it, the
// file tempo keeps a list of ranges: switching on appends one, switching off drops them all. The
// map's own flag is then derived from that list.
struct Free {
    bool on = false;
    std::optional<std::uint32_t> source;
    std::optional<double> from_beat;
    std::optional<double> to_beat;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

// Specialized outside the anonymous namespace, since a template can be specialized only in a
// namespace that encloses it, and before `command<Free>` uses it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Free> {
    using T = zandrel_vocrest_commands::cmd_tempo::Free;
    static constexpr std::string_view name = "Free";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("on", &T::on).required(),
        field("source", &T::source).describe("Assign freely only for the file tempo of this source (Assign Tempo mode)."),
        field("from_beat", &T::from_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .describe("Free Tempo Assignment from this beat on (default the start of the file)."),
        field("to_beat", &T::to_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .describe("Free Tempo Assignment up to this beat (default the end of the file)."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> free_assignment(Session& session, Free args) {
    if (!args.source) {
        session.document.tempo.free = args.on;
        return Value::object({{"free", args.on}});
    }
    auto file = file_tempo_mut(session.document, *args.source);
    if (!file) return cmd_fail(std::move(file).error());
    FileTempo& tempo = **file;
    if (args.on) {
        // A missing bound is stored as missing, not as a number. Ranges are neither merged nor
        // compared, so switching the same range on twice stores it twice.
        tempo.free.emplace_back(args.from_beat, args.to_beat);
    } else {
        // Switching off ignores the bounds: a request to free only beats 4 to 8 still empties the
        // list.
        tempo.free.clear();
    }
    // Derived after the edit, so the flag is true exactly while at least one range is stored.
    tempo.map.free = !tempo.free.empty();
    return Value::object({{"free", tempo.map.free}, {"ranges", static_cast<std::uint64_t>(tempo.free.size())}});
}

}  // namespace

CommandSpec row_free() {
    return command<Free>({.name = "tempo.free",
                          .doc = "Free Tempo Assignment on or off (no musical grid), optionally only from or to a beat.",
                          .body = free_assignment,
                          .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
