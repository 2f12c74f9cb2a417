// selection.add: the notes a selector names join the selection.
#include <unordered_set>

#include "common/selection.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

// Keeps the present selection in its order and appends the new notes in the order the selector
// gives them. With 5, 2 selected and 2, 7 named, the result is 5, 2, 7.
CmdResult<Value> add(Session& session, Sel args) {
    auto ids = selector::resolve(session.document, args.select);
    // Failing before replace leaves both the selection and the last selection untouched.
    if (!ids) return cmd_fail(std::move(ids).error());
    Ids next = session.document.selection;
    std::unordered_set<std::uint64_t> present(next.begin(), next.end());
    for (std::uint64_t id : *ids)
        if (present.insert(id).second) next.push_back(id);
    return replace(session.document, std::move(next));
}

}  // namespace

CommandSpec row_add() {
    return command<Sel>({.name = "selection.add",
                         .doc = "Add the notes named by a selector to the selection (Shift click).",
                         .body = add});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
