// selection.remove: the notes a selector names leave the selection.
#include <unordered_set>

#include "common/selection.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> remove(Session& session, Sel args) {
    auto ids = selector::resolve(session.document, args.select);
    // A selector that does not resolve leaves both the selection and the last selection as they
    // were.
    if (!ids) return cmd_fail(std::move(ids).error());
    const std::unordered_set<std::uint64_t> gone(ids->begin(), ids->end());
    Ids next;
    // Walking the selection, not the resolved ids, keeps the order of what remains: 4, 1, 3
    // without 1 gives 4, 3. Named notes that were not selected have no effect.
    for (std::uint64_t id : session.document.selection)
        if (!gone.contains(id)) next.push_back(id);
    return replace(session.document, std::move(next));
}

}  // namespace

CommandSpec row_remove() {
    return command<Sel>({.name = "selection.remove",
                         .doc = "Remove the notes named by a selector from the selection.",
                         .body = remove});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
