// keys.transpose: a key moved by semitones; the mode stays.
#include <cstdint>
#include <tuple>

#include "common/key_index.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

struct TransposeKey {
    std::uint64_t index = 0;
    std::int32_t semitones = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

// Declared outside cmd_keys, as the language requires for this template, and ahead of the
// command<TransposeKey> call that reads it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::TransposeKey> {
    using T = zandrel_vocrest_commands::cmd_keys::TransposeKey;
    static constexpr std::string_view name = "TransposeKey";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("index", &T::index).required().usize(),
                   field("semitones", &T::semitones)
                       .range(-zandrel_vocrest_commands::arg_range::semitones, zandrel_vocrest_commands::arg_range::semitones)
                       .required());
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> transpose(Session& session, TransposeKey args) {
    // The pointer refers to the stored key, so the new tonic is written straight into the track.
    // An index past the end returns an error with nothing changed.
    auto key = key_at_index(session.document, args.index);
    if (!key) return cmd_fail(std::move(key).error());
    // The sum is made in a wider signed type, as it can be negative or too large for the 8-bit
    // tonic. The double remainder then folds it into 0 to 11: tonic 9 moved by -14 is -5, then 7.
    const long long moved = static_cast<long long>((*key)->tonic) + args.semitones;
    (*key)->tonic = static_cast<std::uint8_t>(((moved % 12) + 12) % 12);
    // Later keys do not set the project scale, so the scale is refreshed for index 0 alone, after
    // the new tonic is stored.
    if (args.index == 0) harmony_tracks::scale_follows_first_key(session.document);
    return Value::object({{"tonic", static_cast<std::uint64_t>((*key)->tonic)}});
}

}  // namespace

CommandSpec row_transpose() {
    return command<TransposeKey>({.name = "keys.transpose",
                                  .doc = "Move a key up or down by semitones.",
                                  .body = transpose,
                                  .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
