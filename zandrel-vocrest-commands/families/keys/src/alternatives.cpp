// keys.alternatives: the other keys that use the same seven notes.
#include <cstdint>
#include <tuple>

#include "common/key_index.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

// Looks up one key of the Key Track by index and returns the other members of its ring of related
// keys. It only reads the document, and the spec sets no undo mode. An index that key_at_index
// rejects comes back as that function's error.
struct KeyIndex {
    std::uint64_t index = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::KeyIndex> {
    using T = zandrel_vocrest_commands::cmd_keys::KeyIndex;
    static constexpr std::string_view name = "KeyIndex";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("index", &T::index).required().usize());
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> alternatives(Session& session, KeyIndex args) {
    auto key = key_at_index(session.document, args.index);
    if (!key) return cmd_fail(std::move(key).error());
    zandrel_vocrest_json::Array out;
    // A key without a ring gives an empty list, not an error. An entry is dropped only when tonic
    // and mode both match the key asked about, so one with the same tonic but another mode stays
    // in.
    if (auto ring = harmony_tracks::key_ring((*key)->tonic, (*key)->mode))
        for (const auto& [tonic, mode] : *ring)
            if (tonic != (*key)->tonic || mode != (*key)->mode) out.push_back(harmony_tracks::key_value(tonic, mode));
    return Value(std::move(out));
}

}  // namespace

CommandSpec row_alternatives() {
    return command<KeyIndex>(
        {.name = "keys.alternatives",
         .doc = "List the alternative interpretations of a key: the other keys that use the same seven notes "
                "(relative minor and the church modes).",
         .body = alternatives});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
