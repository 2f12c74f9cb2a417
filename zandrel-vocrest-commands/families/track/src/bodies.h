// The bodies of the track family.
#pragma once

#include "zandrel_vocrest_commands/cmd_track.h"

namespace zandrel_vocrest_commands::cmd_track {

// Each body takes the argument type named in its `cmd<>` entry in cmd_track.cpp, so a signature
// and its entry have to change together.
CmdResult<Value> new_track(Session& session, New args);
CmdResult<Value> rename(Session& session, Rename args);
// Serves `track.delete`; `delete` itself is a C++ keyword and cannot name a function.
CmdResult<Value> remove(Session& session, TrackArg args);
CmdResult<Value> duplicate(Session& session, TrackArg args);
CmdResult<Value> merge(Session& session, Merge args);
CmdResult<Value> split_by_source(Session& session, TrackArg args);
CmdResult<Value> split_by_selection(Session& session, NoArgs args);
CmdResult<Value> set(Session& session, SetTrack args);
CmdResult<Value> reorder(Session& session, Reorder args);
CmdResult<Value> list(Session& session, NoArgs args);

}  // namespace zandrel_vocrest_commands::cmd_track

namespace zandrel_vocrest_commands::cmd_track_roles {

// Sits in its own namespace, whose separate `specs()` registers it.
CmdResult<Value> edit(Session& session, EditTrack args);

}  // namespace zandrel_vocrest_commands::cmd_track_roles
