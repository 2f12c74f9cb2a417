// keys.set: a key over a beat range exactly as given; every key it overlaps goes whole, and
// the project scale becomes the new key unless it is open.
#include <cstdint>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

struct SetKey {
    std::uint8_t tonic = 0;
    zandrel_vocrest_model::KeyMode mode = zandrel_vocrest_model::KeyMode::major;
    double start_beat = 0.0;
    double end_beat = 0.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::SetKey> {
    using T = zandrel_vocrest_commands::cmd_keys::SetKey;
    static constexpr std::string_view name = "SetKey";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("tonic", &T::tonic).range(0, 127).required(), field("mode", &T::mode).required(),
                        field("start_beat", &T::start_beat)
                            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                            .required(),
                        field("end_beat", &T::end_beat)
                            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                            .required());
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;

CmdResult<Value> set_key(Session& session, SetKey args) {
    // A key that ends where (or before) it starts would break the sorted, overlap-free track.
    if (auto range = harmony_tracks::check_range(args.start_beat, args.end_beat, false); !range)
        return cmd_fail(std::move(range).error());
    auto& document = session.document;
    auto& keys = document.keys;
    std::erase_if(keys, [&](const KeySpan& key) {
        return !(key.end_beat <= args.start_beat || key.start_beat >= args.end_beat);
    });
    const KeySpan key{args.start_beat, args.end_beat, static_cast<std::uint8_t>(args.tonic % 12), args.mode};
    harmony_tracks::insert_sorted(keys, key);
    if (args.mode != KeyMode::open) document.scale = key.scale();
    return Value::object({{"keys", static_cast<std::uint64_t>(keys.size())}});
}

}  // namespace

CommandSpec row_set() {
    return command<SetKey>({.name = "keys.set",
                            .doc = "Set a key (tonic and mode) over a beat range.",
                            .body = set_key,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
