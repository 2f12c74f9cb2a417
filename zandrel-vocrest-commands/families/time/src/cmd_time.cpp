#include "zandrel_vocrest_commands/cmd_time.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_time {

std::vector<CommandSpec> specs() { return pending::specs("cmd_time"); }

}  // namespace zandrel_vocrest_commands::cmd_time
