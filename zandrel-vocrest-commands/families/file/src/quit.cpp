// file.quit: the window closed once every tab with unsaved changes was asked about (answered by
// the editor window).
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_file {

CommandSpec row_quit() {
    return answered_by_front_end<NoArgs>(
        "file.quit", "Quit: close the window, asking first about each tab with unsaved changes (the standalone's window).",
        FrontEnd::closes_window);
}

}  // namespace zandrel_vocrest_commands::cmd_file
