// The file family: the project life cycle (new, open, save, revert), the rules upgrade and audio
// replacement. Opening builds a whole new session around the stored document and finds each
// source's audio again, checked by the SHA-256 of the file's bytes.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_file {

/// The family's entries: `file.new`, `file.open`, `file.save`, `file.revert`,
/// `file.upgrade_rules`, `file.replace_audio`, and `file.close`, which the editor window answers.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_file
