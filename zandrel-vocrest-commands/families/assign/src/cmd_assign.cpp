#include "zandrel_vocrest_commands/cmd_assign.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_assign {

std::vector<CommandSpec> specs() { return pending::specs("cmd_assign"); }

}  // namespace zandrel_vocrest_commands::cmd_assign
