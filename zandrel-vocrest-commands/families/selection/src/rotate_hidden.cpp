// selection.rotate_hidden: the next note hidden under the first selected one.
#include <algorithm>
#include <cmath>

#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> rotate_hidden(Session& session, NoArgs) {
    const Document& document = session.document;
    if (document.selection.empty()) return failed("nothing selected");
    const std::uint64_t reference = document.selection.front();
    auto found = document.find_note(reference);
    if (!found) return failed("no note");
    const auto span = found->note->edited_span();
    const float p = found->note->edited_centre_cents();
    Ids group = in_document_order(document, [&](const Note& note, std::int64_t) {
        const auto other = note.edited_span();
        const float p2 = note.edited_centre_cents();
        return other.start < span.end && span.start < other.end && std::fabs(p2 - p) < 50.0f;
    });
    // A note with an empty span or no pitch may have no group at all: nothing lies hidden
    // under it, and the selection stays as it is.
    if (group.empty()) return failed("no hidden notes");
    std::sort(group.begin(), group.end());
    const auto at = std::find(group.begin(), group.end(), reference);
    const std::size_t j = at == group.end() ? 0 : static_cast<std::size_t>(at - group.begin());
    return replace(session.document, Ids{group[(j + 1) % group.size()]});
}

}  // namespace

CommandSpec row_rotate_hidden() {
    return command<NoArgs>({.name = "selection.rotate_hidden",
                            .doc = "Rotate and Select Hidden Notes: select the next note hidden under another note at "
                                   "the same time and pitch.",
                            .body = rotate_hidden});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
