// file.close: the active project tab closed (answered by the editor window).
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_file {

CommandSpec row_close() {
    return answered_by_front_end<NoArgs>(
        "file.close", "Close the active project tab, asking first about unsaved changes (the standalone's window).",
        FrontEnd::closes_tab);
}

}  // namespace zandrel_vocrest_commands::cmd_file
