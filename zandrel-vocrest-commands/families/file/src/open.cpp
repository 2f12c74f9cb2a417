// file.open: a project opened, its audio found again by path or name and checked by hash.
#include <string>

#include "common/files.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace {

/// Arguments of `file.open`.
struct PathArg {
    std::string path;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_file

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_file::PathArg> {
    using T = zandrel_vocrest_commands::cmd_file::PathArg;
    static constexpr std::string_view name = "PathArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Required, unlike the rate of `file.new`: there is no sensible default project to open.
    static constexpr auto fields = field_list(field("path", &T::path).required());
};

namespace zandrel_vocrest_commands::cmd_file {

namespace {

// `open_path` builds the new session aside and assigns it last, so a failed open keeps the current
// one. A source whose audio is not found does not fail the open: its id is listed under `missing`.
// Audio that is found but cannot be loaded does.
CmdResult<Value> open(Session& session, PathArg args) { return open_path(session, args.path); }

}  // namespace

// `file.revert` shares `open_path` but takes the path from the session, so only this row needs
// `PathArg` and asks for a path.
CommandSpec row_open() {
    return command<PathArg>({.name = "file.open",
                             .doc = "Open a .zandrel-vocrest project; audio is found by path, then beside the project "
                                    "by name, and checked by hash.",
                             .body = open, .tempo = TempoEffect::keeps_origin,
                             .changes = Changes::replaces,
                             .front_end = FrontEnd::asks_for_path | FrontEnd::opens_tab | FrontEnd::replaces_document |
                                          FrontEnd::remembered | FrontEnd::reads_file | FrontEnd::checks_recordings});
}

}  // namespace zandrel_vocrest_commands::cmd_file
