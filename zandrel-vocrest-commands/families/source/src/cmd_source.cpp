#include "zandrel_vocrest_commands/cmd_source.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_source {

std::vector<CommandSpec> specs() { return pending::specs("cmd_source"); }

}  // namespace zandrel_vocrest_commands::cmd_source
