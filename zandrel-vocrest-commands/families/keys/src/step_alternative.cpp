// keys.step_alternative: a key becomes the next or previous key of the same seven notes.
#include <algorithm>
#include <cstdint>
#include <tuple>

#include "common/key_index.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

struct StepKey {
    std::uint64_t index = 0;
    std::int32_t direction = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::StepKey> {
    using T = zandrel_vocrest_commands::cmd_keys::StepKey;
    static constexpr std::string_view name = "StepKey";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // A direction up to 64 either way is accepted, but the body uses only its sign.
    static constexpr auto fields =
        field_list(field("index", &T::index).required().usize(),
                        field("direction", &T::direction).range(-64, 64)
                            .required()
                            .describe("1 for the next interpretation, -1 for the previous."));
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> step_alternative(Session& session, StepKey args) {
    // On success this is a pointer into document.keys, so the writes below change the track
    // itself. It would dangle if keys were added or removed before its last use.
    auto key = key_at_index(session.document, args.index);
    if (!key) return cmd_fail(std::move(key).error());
    // The ring holds tonic and mode pairs. An open key has none, so it is refused before anything
    // is written.
    auto ring = harmony_tracks::key_ring((*key)->tonic, (*key)->mode);
    if (!ring) return invalid_args("an open scale has no alternatives");
    const auto here = std::find(ring->begin(), ring->end(), std::pair{(*key)->tonic, (*key)->mode});
    const int position = static_cast<int>(here - ring->begin());
    // This gives 1, 0 or -1: a direction of 5 still moves one place, and 0 leaves the key as it
    // is.
    const int step = (args.direction > 0) - (args.direction < 0);
    // Adding 7 keeps the remainder from going negative: from position 0 a step of -1 gives 6, and
    // from 6 a step of 1 gives 13 % 7 = 0.
    const auto& [tonic, mode] = (*ring)[static_cast<std::size_t>((position + step + 7) % 7)];
    (*key)->tonic = tonic;
    (*key)->mode = mode;
    // Only a change to the first key can alter the scale that follows it.
    if (args.index == 0) harmony_tracks::scale_follows_first_key(session.document);
    return harmony_tracks::key_value(tonic, mode);
}

}  // namespace

CommandSpec row_step_alternative() {
    return command<StepKey>(
        {.name = "keys.step_alternative",
         .doc = "Switch a key to the next (`direction` 1) or previous (-1) interpretation of the same seven notes.",
         .body = step_alternative,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
