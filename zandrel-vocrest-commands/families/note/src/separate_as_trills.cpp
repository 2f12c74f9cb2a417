// note.separate_as_trills: notes separated into trill notes at every pitch reversal.
#include "common/separation.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::TransitionShape;

namespace {

// Splits each selected note at the turns of its pitch curve and returns the ids of the parts
// created. split::trill_points supplies the positions, and cut runs once per position on the part
// to the right of the previous cut. That walk relies on the points being in ascending order.
// Selected ids that find no note are skipped, and a note without turns adds nothing to the result.
CmdResult<Value> separate_as_trills(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    zandrel_vocrest_json::Array created;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const auto* source = document.source(found->source);
        const std::int64_t hop = source != nullptr ? split::frame_hop(*source) : split::default_hop;
        // The turns are found once on the whole note; each cut then goes into the newest part.
        const auto points = split::trill_points(*found->note, hop);
        std::uint64_t current = id;
        for (std::int64_t point : points) {
            auto done = cut(document, current, point, false);
            if (!done) return cmd_fail(std::move(done).error());
            // If note 7 has turns at 100 and 200 and the first cut returns 8 as its right part,
            // the second cut goes into 8, because sample 200 now lies there and no longer in 7.
            current = done->right;
            // Only right parts are listed; the id the walk began with is not among them.
            created.push_back(Value(current));
        }
    }
    return Value::object({{"created", Value(std::move(created))}});
}

}  // namespace

CommandSpec row_separate_as_trills() {
    return command<Select>({.name = "note.separate_as_trills",
                            .doc = "Separate the selected notes into trill notes at every pitch reversal of their "
                                   "curve.",
                            .body = separate_as_trills, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
