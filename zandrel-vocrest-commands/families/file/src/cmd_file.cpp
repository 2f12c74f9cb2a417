#include "zandrel_vocrest_commands/cmd_file.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_file {

std::vector<CommandSpec> specs() { return pending::specs("cmd_file"); }

}  // namespace zandrel_vocrest_commands::cmd_file
