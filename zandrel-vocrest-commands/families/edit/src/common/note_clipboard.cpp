/*
 * Holds the process's one note clipboard, built on the first call.
 */
#include "zandrel_vocrest_commands/note_clipboard.h"

namespace zandrel_vocrest_commands::cmd_edit {

Clipboard& clipboard() {
    static Clipboard board;
    return board;
}

}  // namespace zandrel_vocrest_commands::cmd_edit
