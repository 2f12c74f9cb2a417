// What the separation commands share: a note cut in two at a source position.
#pragma once

#include <cstdint>

#include "common/frame.h"

namespace zandrel_vocrest_commands::cmd_note {

/// The two notes of a cut: the note cut (now the left part) and the new right part.
struct Cut {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
};

/// Cuts note `id` at source sample `position`; the right part takes the next note id.
CmdResult<Cut> cut(zandrel_vocrest_model::Document& document, std::uint64_t id, std::int64_t position, bool hard);

}  // namespace zandrel_vocrest_commands::cmd_note
