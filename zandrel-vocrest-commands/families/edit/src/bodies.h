// The bodies of the edit family, shared between its source files and its table.
#pragma once

#include "zandrel_vocrest_commands/cmd_edit.h"

namespace zandrel_vocrest_commands::cmd_edit {

CmdResult<Value> undo(Session& session, NoArgs);
CmdResult<Value> redo(Session& session, NoArgs);
CmdResult<Value> history(Session& session, NoArgs);
CmdResult<Value> restore(Session& session, Restore args);
CmdResult<Value> copy(Session& session, Select args);
CmdResult<Value> paste(Session& session, Paste args);
CmdResult<Value> read_notes(Session& session, Select args);
CmdResult<Value> read_analysis(Session& session, SourceArg args);

}  // namespace zandrel_vocrest_commands::cmd_edit
