// scale.list_files: the program's scale files of a folder and its subfolders.
#include "common/merge.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> list_files(Session&, Dir args) { return listing_of(args.dir, list_scale_files); }

}  // namespace

CommandSpec row_list_files() {
    return command<Dir>({.name = "scale.list_files",
                         .doc = "List the Zandrel - Vocrest scale files in a folder: the files directly inside it "
                                "(category User) and in each subfolder (the subfolder is the category).",
                         .body = list_files});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
