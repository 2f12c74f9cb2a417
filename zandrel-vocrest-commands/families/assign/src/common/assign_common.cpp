#include "common/assign_common.h"

#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Source;

// One named note for change, or the invalid-arguments error "no note".
CmdResult<Note*> named_note(Session& session, std::uint64_t id) {
    if (Note* note = session.document.find_note_mut(id)) return note;
    return invalid_args("no note");
}

Value changed_one(std::uint64_t id) { return util::changed(std::span<const std::uint64_t>(&id, 1)); }

}  // namespace zandrel_vocrest_commands::cmd_assign
