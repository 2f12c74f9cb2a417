/*
 * Copies tempo maps between the project and a source's file tempo, moving them by the source's
 * origin on the timeline: back by the origin towards the file, forward by it towards the project.
 * With an origin of 48000, a project point at 60000 lies at 12000 in the file.
 */
#include "common/assign.h"

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {

CmdResult<void> copy_song_to_file(Session& session, std::uint32_t source) {
    auto& document = session.document;
    const double origin = static_cast<double>(document.source_origin(source));
    TempoMap map = document.tempo.shifted(-origin);
    auto file = file_tempo_mut(document, source);
    if (!file) return cmd_fail(std::move(file).error());
    (*file)->map = std::move(map);
    (*file)->confirmed = true;
    return {};
}

CmdResult<void> apply_file_to_project(Session& session, std::uint32_t source) {
    auto& document = session.document;
    const double origin = static_cast<double>(document.source_origin(source));
    auto file = file_tempo_mut(document, source);
    if (!file) return cmd_fail(std::move(file).error());
    document.tempo = (*file)->map.shifted(origin);
    // Reached only once the file tempo was found, so a failed lookup leaves both the project map
    // and this flag as they were.
    document.host_context.tempo = false;
    return {};
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
