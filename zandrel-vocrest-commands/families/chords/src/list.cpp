// chords.list: the Chord Track with each chord's alternatives.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// Chords come out in stored order, so a chord's position in this array is the index that
// `chords.transpose` and `chords.use_alternative` expect. The same holds for `alternatives`, whose
// positions count from zero. An empty track gives an empty array.
CmdResult<Value> list(Session& session, NoArgs) {
    zandrel_vocrest_json::Array out;
    out.reserve(session.document.chords.size());
    for (const auto& span : session.document.chords) {
        zandrel_vocrest_json::Array alternatives;
        for (const auto& chord : span.alternatives) alternatives.emplace_back(chord.symbol());
        out.push_back(Value::object({{"alternatives", Value(std::move(alternatives))},
                                     {"chord", span.chord.symbol()},
                                     {"end_beat", span.end_beat},
                                     {"start_beat", span.start_beat}}));
    }
    return Value(std::move(out));
}

}  // namespace

CommandSpec row_list() {
    return command<NoArgs>({.name = "chords.list", .doc = "List the Chord Track.", .body = list});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
