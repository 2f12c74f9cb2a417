#include "zandrel_vocrest_commands/cmd_note.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_note {

std::vector<CommandSpec> specs() { return pending::specs("cmd_note"); }

}  // namespace zandrel_vocrest_commands::cmd_note
