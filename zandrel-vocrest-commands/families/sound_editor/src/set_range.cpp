// sound_editor.set_range: the bars or bands between two indices along a line between two dB
// values (the range drag).
#include <algorithm>
#include <string>
#include <tuple>

#include "common/sound_common.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// `from` may be greater than `to`. Each dB value belongs to its own end, so swapping the indices
// alone reverses the slope.
struct Range {
    std::optional<std::vector<std::uint32_t>> sources;
    std::string area;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    float from_db = 0.0f;
    float to_db = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Range> {
    using T = zandrel_vocrest_commands::cmd_sound::Range;
    static constexpr std::string_view name = "Range";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = join_fields(zandrel_vocrest_commands::cmd_sound::bar_fields<T>(),
        field("from", &T::from)
            .usize()
            .required()
            .describe("The first and last index of the range (inclusive; 0 is the \"<\" bar). Either order."),
        field("to", &T::to).usize().required(),
        field("from_db", &T::from_db).range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .required()
            .describe("The dB value at `from` and at `to`; bars between lie on the line joining them."),
        field("to_db", &T::to_db)
            .range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .required());
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

/// The value at index `i` of the line through (`from`, `from_db`) and (`to`, `to_db`), in
/// 32-bit float arithmetic.
float on_line(const Range& args, std::uint64_t i) {
    // With equal ends the division below would be 0 / 0, and the NaN would be written as the
    // lowest level. The single bar takes `to_db`, and `from_db` has no effect.
    if (args.from == args.to) return args.to_db;
    // Converted before subtracting, since unsigned differences would wrap when `from` is the
    // greater end.
    const float fi = static_cast<float>(i);
    const float from = static_cast<float>(args.from);
    const float to = static_cast<float>(args.to);
    // From 2 at -12 dB to 6 at 0 dB, bar 3 gets 1/4 * 12 - 12 = -9. Given the other way round,
    // from 6 at 0 dB to 2 at -12 dB, it gets 3/4 * -12 + 0 = -9 as well.
    return (fi - from) / (to - from) * (args.to_db - args.from_db) + args.from_db;
}

CmdResult<Value> set_range(Session& session, Range args) {
    auto bars = area_len(args.area);
    if (!bars) return cmd_fail(std::move(bars).error());
    // An index equal to the bar count is valid because 0 is the "<" bar and the stored bars start
    // at 1.
    if (args.from > *bars || args.to > *bars) return invalid_args("bad index");
    // `set_indices` needs its bounds ascending. `on_line` still reads the unsorted `args`, which
    // keeps each dB value with its end.
    const std::uint64_t low = std::min(args.from, args.to);
    const std::uint64_t high = std::max(args.from, args.to);
    auto result = edit_sources(session.document, args.sources, [&](SoundEditorSettings& settings) {
        return set_indices(settings, args.area, low, high, [&](std::uint64_t i) { return on_line(args, i); });
    });
    // Counts the indices of the range, not the writes over all sources: 2 to 6 gives 5 however
    // many sources are edited.
    if (result) (*result)["count"] = Value(high - low + 1);
    return result;
}

}  // namespace

CommandSpec row_set_range() {
    return command<Range>({.name = "sound_editor.set_range",
                           .doc = "Set the bars or bands from one index to another along a line from one dB value to "
                                  "another (the range drag).",
                           .body = set_range,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
