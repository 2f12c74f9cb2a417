#include "zandrel_vocrest_commands/cmd_track.h"

#include "zandrel_vocrest_commands/pending.h"

namespace zandrel_vocrest_commands::cmd_track {

std::vector<CommandSpec> specs() { return pending::specs("cmd_track"); }

}  // namespace zandrel_vocrest_commands::cmd_track

namespace zandrel_vocrest_commands::cmd_track_roles {

std::vector<CommandSpec> specs() { return pending::specs("cmd_track_roles"); }

}  // namespace zandrel_vocrest_commands::cmd_track_roles
