// keys.list: the Key Track.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

CmdResult<Value> list_keys(Session& session, NoArgs) {
    zandrel_vocrest_json::Array out;
    out.reserve(session.document.keys.size());
    // The mode's number indexes the table of names, so the names must stay in the order of the
    // KeyMode values. Beats go out as stored, with no snapping.
    for (const auto& key : session.document.keys)
        out.push_back(Value::object(
            {{"end_beat", key.end_beat},
             {"mode", std::string(zandrel_vocrest_json::Enum<zandrel_vocrest_model::KeyMode>::names[static_cast<std::size_t>(key.mode)])},
             {"start_beat", key.start_beat},
             {"tonic", static_cast<std::uint64_t>(key.tonic)}}));
    return Value(std::move(out));
}

}  // namespace

CommandSpec row_list() {
    // No undo is named here, unlike in the commands that edit the track, because the body only
    // reads.
    return command<NoArgs>({.name = "keys.list", .doc = "List the Key Track.", .body = list_keys});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
