/*
 * Replaces one note in its source's list by two halves that meet at a given position. The list is
 * edited only after the lookups and the position check have passed, so a refused cut leaves it as
 * it was.
 */
#include "common/separation.h"

#include <utility>

#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_note {

using zandrel_vocrest_model::Note;

// Cuts note `id` at source sample `position`; the right part takes the next note id.
CmdResult<Cut> cut(zandrel_vocrest_model::Document& document, std::uint64_t id, std::int64_t position, bool hard) {
    const std::uint64_t new_id = document.take_note_id();
    const auto found = document.find_note(id);
    if (!found) return invalid_args("no note " + std::to_string(id));
    auto source = util::source_mut(document, found->source);
    if (!source) return cmd_fail(std::move(source).error());
    auto& notes = (*source)->notes;
    // Dereferenced without a check: `find_note` has just found the id in this source.
    const std::size_t index = *notes.index_of(id);
    const std::int64_t hop = split::frame_hop(**source);
    const Note& note = notes[index];
    // Both bounds are strict: with a hop of 256, a note spanning 1000 to 3000 takes positions 1257
    // to 2743.
    if (!(note.span.start + hop < position && position < note.span.end - hop))
        return invalid_args("separation position must be inside the note");
    // Both halves are built before the list is edited, since `note` refers to an element of it.
    auto halves = split::split_note(note, position, hop, new_id, hard);
    auto& list = notes.edit();
    list[index] = std::move(halves.left);
    // Inserting right behind the left half keeps the two parts neighbours in list order.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(halves.right));
    return Cut{id, new_id};
}

}  // namespace zandrel_vocrest_commands::cmd_note
