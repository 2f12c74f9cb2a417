#include "zandrel_vocrest_commands/cmd_macro.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_macro {

std::vector<CommandSpec> specs() { return pending::specs("cmd_macro"); }

}  // namespace zandrel_vocrest_commands::cmd_macro
