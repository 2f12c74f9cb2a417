// selection.invert: the notes not selected become the selection.
#include <unordered_set>

#include "common/selection.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> invert(Session& session, NoArgs) {
    auto ids = selector::resolve(session.document, "all");
    // A failure here returns before the selection is touched.
    if (!ids) return cmd_fail(std::move(ids).error());
    // A hash set keeps the membership test below cheap for a long selection.
    const std::unordered_set<std::uint64_t> selected(session.document.selection.begin(),
                                                     session.document.selection.end());
    Ids next;
    // The new selection takes the order in which the selector lists the notes: of 1, 2, 3 with 2
    // selected, 1 and 3 remain. When every note is selected, the result is an empty selection, not
    // an error.
    for (std::uint64_t id : *ids)
        if (!selected.contains(id)) next.push_back(id);
    return replace(session.document, std::move(next));
}

}  // namespace

CommandSpec row_invert() {
    return command<NoArgs>({.name = "selection.invert",
                            .doc = "Invert Note Selection.",
                            .body = invert});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
