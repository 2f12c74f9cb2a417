// The bodies of the view family, shared between its source files and its table.
#pragma once

#include "zandrel_vocrest_commands/cmd_view.h"

namespace zandrel_vocrest_commands::cmd_view {

// Every body has the same shape, session by reference and arguments by value, so that the table
// can bind it with `cmd` and the matching argument type.
CmdResult<Value> get(Session& session, NoArgs);
CmdResult<Value> zoom(Session& session, Zoom args);
CmdResult<Value> scroll(Session& session, Scroll args);
CmdResult<Value> set_tool(Session& session, SetTool args);
CmdResult<Value> set_option(Session& session, SetOption args);
CmdResult<Value> set_time_grid(Session& session, Grid args);

// These share their names with the functions in `cmd_transport` but are separate functions; a
// definition must sit in `cmd_view` to match.
CmdResult<Value> play(Session& session, NoArgs);
CmdResult<Value> stop(Session& session, NoArgs);
CmdResult<Value> locate(Session& session, Locate args);
CmdResult<Value> set_cycle(Session& session, Cycle args);
CmdResult<Value> record(Session& session, RecordArgs args);
CmdResult<Value> set_transport(Session& session, TransportSet args);

// Four of these take `OnOff`, so the compiler cannot tell them apart: swapping two in the table
// would still build.
CmdResult<Value> assignment_mode(Session& session, OnOff args);
CmdResult<Value> compare(Session& session, OnOff args);
CmdResult<Value> host_select(Session& session, HostSelect args);
CmdResult<Value> monitor(Session& session, OnOff args);
CmdResult<Value> editing_mix(Session& session, EditingMix args);
CmdResult<Value> replace_ranges(Session& session, OnOff args);
CmdResult<Value> transfer_path(Session& session, TransferPath args);
CmdResult<Value> undo_levels(Session& session, UndoLevels args);

}  // namespace zandrel_vocrest_commands::cmd_view
