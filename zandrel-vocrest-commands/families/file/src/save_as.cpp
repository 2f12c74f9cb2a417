// file.save_as: the project saved under a name the user gives (answered by the editor window).
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_file {

CommandSpec row_save_as() {
    return answered_by_front_end<NoArgs>("file.save_as",
                                         "Save the project under a new name: the editor window asks for the path "
                                         "(`file.save` with `path` saves there).",
                                         FrontEnd::asks_for_path | FrontEnd::saves);
}

}  // namespace zandrel_vocrest_commands::cmd_file
