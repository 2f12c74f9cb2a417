// file.revert: the project read again from where it was last saved.
#include <string>

#include "common/files.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace {

CmdResult<Value> revert(Session& session, NoArgs) {
    if (!session.project_path) return failed("the document was never saved");
    const std::string path = *session.project_path;
    return open_path(session, path);
}

}  // namespace

CommandSpec row_revert() {
    return command<NoArgs>({.name = "file.revert",
                            .doc = "Revert to Version Last Saved.",
                            .body = revert, .tempo = TempoEffect::keeps_origin,
                            .changes = Changes::replaces, .front_end = FrontEnd::replaces_document});
}

}  // namespace zandrel_vocrest_commands::cmd_file
