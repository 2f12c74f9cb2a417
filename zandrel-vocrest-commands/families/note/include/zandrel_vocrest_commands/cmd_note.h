// The note family: pitch, formant, level, fade, transition, separation and timing edits of
// notes. Every body takes the session and its decoded argument record, changes the document's
// notes in place (raising each changed note's revision) and answers a JSON object; none
// renders, locks or starts a thread. Selector-driven commands read `select` ("selected" when
// absent); the timing commands write only the notes' timing edits, never an analysed span.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_note {

/// The family's entries: the twenty-three `note.*` commands.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_note
