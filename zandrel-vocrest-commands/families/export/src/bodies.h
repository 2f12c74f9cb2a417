// The bodies of the export commands, shared between the family's source files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zandrel_vocrest_commands/cmd_export.h"
#include "zandrel_vocrest_commands/names.h"
#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest_commands::cmd_export {

CmdResult<Value> render(Session& session, Render args);
CmdResult<Value> export_audio(Session& session, ExportAudio args);
CmdResult<Value> export_midi(Session& session, OutPath args);
CmdResult<Value> export_tempo_map(Session& session, OutPath args);
CmdResult<Value> export_lead_sheet(Session& session, OutPath args);
CmdResult<Value> export_curves(Session& session, OutPath args);
CmdResult<Value> export_notes(Session& session, OutPath args);

/// True when the note sounds: it plays as a note and is not muted.
bool sounds(const zandrel_vocrest_model::Note& note);

/// Replaces `path` with `bytes` through a temporary file; the I/O error's text on failure.
CmdResult<void> write_bytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace zandrel_vocrest_commands::cmd_export
