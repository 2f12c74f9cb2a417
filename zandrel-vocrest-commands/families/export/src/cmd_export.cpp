#include "zandrel_vocrest_commands/cmd_export.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_export {

std::vector<CommandSpec> specs() { return pending::specs("cmd_export"); }

}  // namespace zandrel_vocrest_commands::cmd_export
