// tempo.apply_file_to_project: the project tempo follows a source's file tempo.
#include "common/assign.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Answers with the project's average tempo, read after the copy so that it describes the map just
// taken over. If the source's file tempo cannot be had, the error is passed on and no average is
// computed.
CmdResult<Value> file_to_project(Session& session, SourceArg args) {
    if (auto applied = apply_file_to_project(session, args.source); !applied)
        return cmd_fail(std::move(applied).error());
    return Value::object({{"song_bpm", number_or_null(average_bpm(session.document.tempo))}});
}

}  // namespace

CommandSpec row_apply_file_to_project() {
    return command<SourceArg>({.name = "tempo.apply_file_to_project",
                               .doc = "Apply File Tempo to Project: the project follows the tempo assigned to the file.",
                               .body = file_to_project,
                               .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
