// selection.following: every note of the first selected note's source from that note on.
#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> following(Session& session, NoArgs) {
    const Document& document = session.document;
    if (document.selection.empty()) return failed("nothing selected");
    // front() is the first id in selection order, which need not be the earliest note in time.
    auto found = document.find_note(document.selection.front());
    // Selected ids are installed unchecked by `replace`, so one may name no note.
    if (!found) return failed("no note");
    const std::int64_t first = found->note->span.start;
    Ids next;
    // The test is on start time, not list position: with starts 0, 100, 100, 200 and a reference
    // at 100, the last three are kept, the reference among them.
    for (const Note& note : document.source(found->source)->notes)
        if (note.span.start >= first) next.push_back(note.id);
    return replace(session.document, std::move(next));
}

}  // namespace

CommandSpec row_following() {
    return command<NoArgs>({.name = "selection.following",
                            .doc = "Select Following Notes (every note after the first selected one in its source).",
                            .body = following});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
