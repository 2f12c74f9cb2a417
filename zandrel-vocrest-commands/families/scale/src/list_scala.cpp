// scale.list_scala: the Scala scale files of a folder and its subfolders.
#include "common/merge.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> list_scala(Session&, Dir args) { return listing_of(args.dir, list_scala_files); }

}  // namespace

CommandSpec row_list_scala() {
    return command<Dir>({.name = "scale.list_scala",
                         .doc = "List the Scala scale files (.scl) in the External Scales Folder: the files directly "
                                "inside it and in each subfolder (one level).",
                         .body = list_scala});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
