// tempo.copy_song_to_file: the project tempo becomes a source's confirmed file tempo.
#include "common/assign.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> song_to_file(Session& session, SourceArg args) {
    // A failure has to return here, because the result below dereferences the source and its file
    // tempo without a check and relies on the copy having stored one.
    if (auto copied = copy_song_to_file(session, args.source); !copied) return cmd_fail(std::move(copied).error());
    // Reports the average from first to last point, so a map with tempo changes still gives one
    // figure.
    return Value::object(
        {{"file_bpm", number_or_null(average_bpm(session.document.source(args.source)->file_tempo->map))}});
}

}  // namespace

CommandSpec row_copy_song_to_file() {
    return command<SourceArg>({.name = "tempo.copy_song_to_file",
                               .doc = "Copy Song Tempo to File (Apply Project Tempo Assignment to File Tempo "
                                      "Assignment).",
                               .body = song_to_file,
                               .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
