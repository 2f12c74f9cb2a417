// source.remove_assignment: the analysis sidecar beside the audio deleted.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Source;

namespace {

// Works out the sidecar's location from the source's audio path, the same default that saving
// uses. The document is left alone; its notes and analysis stay in memory.
CmdResult<Value> remove_assignment(Session& session, SourceArg args) {
    auto source = sidecar_source(session, args.source);
    if (!source) return cmd_fail(std::move(source).error());
    const std::string path = zandrel_vocrest_model::sidecar_path((*source)->path).string();
    std::error_code error;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // existing and the link is what gets removed. When no entry is there, the removal is skipped
    // and the command succeeds. The error_code overloads report failures without throwing.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !std::filesystem::remove(path, error))
        return failed(path + ": " + error.message());
    return Value::object({{"removed", path}});
}

}  // namespace

// No undo mode is set here: the body changes a file on disk and nothing in the document.
CommandSpec row_remove_assignment() {
    return command<SourceArg>({.name = "source.remove_assignment",
                               .doc = "Delete the sidecar beside the audio file.",
                               .body = remove_assignment});
}

}  // namespace zandrel_vocrest_commands::cmd_source
