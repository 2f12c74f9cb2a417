// scale.save_scl: the project scale as a Scala scale file.
#include "common/scale_common.h"
#include "zandrel_vocrest_model/scala.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> save_scl(Session& session, SavePath<util::FileKind::scala_scale> args) {
    // A Scala file holds at least one pitch (the period); a file of none would not read back.
    if (session.document.scale.steps.empty()) return failed("a scale without degrees cannot be saved as a Scala file");
    auto written = scale_edit::write_file(args.path, zandrel_vocrest_model::scale::write_scl(session.document.scale));
    if (!written) return cmd_fail(std::move(written).error());
    return Value::object({{"path", args.path}});
}

}  // namespace

CommandSpec row_save_scl() {
    return command<SavePath<util::FileKind::scala_scale>>(
        {.name = "scale.save_scl", .doc = "Save the project scale as a Scala .scl file.", .body = save_scl});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
