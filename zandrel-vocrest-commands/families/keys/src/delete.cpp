// keys.delete: cuts a beat range out of the Key Track; keys reaching past it keep their
// outside parts.
#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

struct Range {
    double start_beat = 0.0;
    double end_beat = 0.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::Range> {
    using T = zandrel_vocrest_commands::cmd_keys::Range;
    static constexpr std::string_view name = "Range";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("start_beat", &T::start_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .required(),
                   field("end_beat", &T::end_beat)
                       .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                       .required());
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> delete_keys(Session& session, Range args) {
    // A reversed range would leave overlapping remnants; an empty one splits the key there.
    if (auto range = harmony_tracks::check_range(args.start_beat, args.end_beat, true); !range)
        return cmd_fail(std::move(range).error());
    auto& keys = session.document.keys;
    harmony_tracks::cut(keys, args.start_beat, args.end_beat);
    return Value::object({{"keys", static_cast<std::uint64_t>(keys.size())}});
}

}  // namespace

CommandSpec row_delete() {
    return command<Range>({.name = "keys.delete",
                           .doc = "Delete the keys overlapping a beat range.",
                           .body = delete_keys,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
