// scale.save_kbm: a linear Scala keyboard mapping for the project scale.
#include "common/scale_common.h"
#include "zandrel_vocrest_model/scala.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Derives a keyboard mapping from the project scale and its reference pitch, and writes it as text
// to the given path. Nothing in the session changes, so no undo mode is registered.
CmdResult<Value> save_kbm(Session& session, SavePath<util::FileKind::scala_mapping> args) {
    namespace scala = zandrel_vocrest_model::scale;
    // Both inputs are needed: the reference pitch is stored in the document beside the scale, not
    // inside it.
    const auto mapping = scala::linear_keyboard_mapping(session.document.scale, session.document.reference_pitch);
    auto written = scale_edit::write_file(args.path, scala::write_kbm(mapping));
    if (!written) return cmd_fail(std::move(written).error());
    return Value::object({{"path", args.path}});
}

}  // namespace

CommandSpec row_save_kbm() {
    return command<SavePath<util::FileKind::scala_mapping>>(
        {.name = "scale.save_kbm", .doc = "Save a Scala .kbm mapping for the project scale.", .body = save_kbm});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
