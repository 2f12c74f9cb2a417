// keys.enter: a typed key over a snapped beat range; keys there keep their outside parts.
#include <string>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"
#include "zandrel_vocrest_model/key.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

struct EnterKey {
    std::string text;
    double start_beat = 0.0;
    double end_beat = 0.0;
    bool fine = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

// The namespaces close above because a specialisation of this template cannot be declared inside
// cmd_keys. It must also come before row_enter, where command<EnterKey> is instantiated.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::EnterKey> {
    using T = zandrel_vocrest_commands::cmd_keys::EnterKey;
    static constexpr std::string_view name = "EnterKey";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // `fine` is not required, so leaving it out keeps the default false and the coarser grid.
    static constexpr auto fields =
        field_list(field("text", &T::text).required(),
                   field("start_beat", &T::start_beat)
                       .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                       .required(),
                        field("end_beat", &T::end_beat)
                            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                            .required(),
                        field("fine", &T::fine));
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> enter(Session& session, EnterKey args) {
    // The text is parsed before the track is touched, so a bad key changes nothing.
    const auto key = zandrel_vocrest_model::chords::parse_key_text(args.text);
    if (!key) return invalid_args("bad key " + args.text);
    const double start = harmony_tracks::snap(args.start_beat, args.fine);
    const double end = harmony_tracks::snap(args.end_beat, args.fine);
    // The check runs on the snapped beats, since a range with length can lose it there: 0.2 to 0.4
    // becomes 0 to 0 on the quarter-note grid and is refused. It must pass before the cut.
    if (auto range = harmony_tracks::check_range(start, end, false); !range) return cmd_fail(std::move(range).error());
    auto& document = session.document;
    // The cut makes the gap that the new span then fills; inserting first would let the cut remove
    // the new key as well.
    harmony_tracks::cut(document.keys, start, end);
    harmony_tracks::insert_sorted(document.keys, zandrel_vocrest_model::KeySpan{start, end, key->first, key->second});
    // The scale is taken once the track is complete, because the entered key need not be the first
    // one.
    harmony_tracks::scale_follows_first_key(document);
    Value result = harmony_tracks::key_value(key->first, key->second);
    // The caller gets the snapped beats back, which can differ from those it sent.
    result["end_beat"] = end;
    result["start_beat"] = start;
    return result;
}

}  // namespace

CommandSpec row_enter() {
    return command<EnterKey>(
        {.name = "keys.enter",
         .doc = "Type a key (such as F# minor, Bb, D dorian) over a beat range, snapped to quarter notes (`fine`: "
                "sixteenth notes).",
         .body = enter,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
