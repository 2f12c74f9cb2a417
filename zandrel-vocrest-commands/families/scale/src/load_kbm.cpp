// scale.load_kbm: a Scala keyboard mapping sets the reference pitch from its reference note and
// frequency, and the tonic from its middle note.
#include <cmath>

#include "common/scale_common.h"
#include "zandrel_vocrest_model/scala.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> load_kbm(Session& session, PathArg args) {
    namespace scala = zandrel_vocrest_model::scale;
    auto text = scale_edit::read_file(args.path, true);
    if (!text) return cmd_fail(std::move(text).error());
    auto mapping = scala::parse_kbm(*text);
    if (!mapping) return failed(args.path, std::move(mapping).error());
    // A mapping's reference may name any note at any frequency; A4 must still be a pitch the
    // project can be tuned to.
    const double hz = scala::reference_a4_hz(*mapping);
    if (auto set = scale_edit::set_typed_reference(session.document, hz); !set) return cmd_fail(std::move(set).error());
    session.document.scale.tonic = scala::middle_note_tonic(*mapping);
    return Value::object({{"reference_pitch", hz}, {"tonic", session.document.scale.tonic}});
}

}  // namespace

CommandSpec row_load_kbm() {
    return command<PathArg>({.name = "scale.load_kbm",
                             .doc = "Load a Scala .kbm keyboard mapping: sets the reference pitch from its reference "
                                    "note and frequency.",
                             .body = load_kbm,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
