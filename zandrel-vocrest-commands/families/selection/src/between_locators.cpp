// selection.between_locators: the notes between the locators.
#include "common/selection.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

// The notes whose project span overlaps the locator range, both ends strict, in candidate
// order. Filtering "all" rather than resolving a "range:" text keeps a locator start below 0
// working (its minus sign would be read as the range's separator).
CmdResult<Value> between_locators(Session& session, NoArgs) {
    const Document& document = session.document;
    if (!document.locators) return failed("no locators set");
    const double start = static_cast<double>(document.locators->start);
    const double end = static_cast<double>(document.locators->end);
    auto ids = selector::resolve(document, "all");
    if (!ids) return cmd_fail(std::move(ids).error());
    Ids next;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        const auto span = found->note->edited_span();
        const double o = static_cast<double>(document.source_origin(found->source));
        if (end > static_cast<double>(span.start) + o && o + static_cast<double>(span.end) > start) next.push_back(id);
    }
    return replace(session.document, std::move(next));
}

}  // namespace

CommandSpec row_between_locators() {
    return command<NoArgs>({.name = "selection.between_locators",
                            .doc = "Select Notes Between Locators.",
                            .body = between_locators});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
