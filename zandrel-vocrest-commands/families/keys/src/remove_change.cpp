// keys.remove_change: the key starting at a change goes; the key before takes its span.
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> remove_change(Session& session, harmony_tracks::AtBeat args) {
    auto& keys = session.document.keys;
    // The qualified name picks the shared helper rather than this function. It edits the list in
    // place, and its error is passed on as it is, for example when no key starts near the beat.
    if (auto removed = harmony_tracks::remove_change(keys, args.beat); !removed)
        return cmd_fail(std::move(removed).error());
    // The count is read after the removal. The project scale is left alone here.
    return Value::object({{"keys", static_cast<std::uint64_t>(keys.size())}});
}

}  // namespace

CommandSpec row_remove_change() {
    return command<harmony_tracks::AtBeat>(
        {.name = "keys.remove_change",
         .doc = "Remove the key change at a beat: the key that starts there is removed and the key before it is "
                "extended over it.",
         .body = remove_change,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
