// scale.load_scl: a Scala scale file becomes the project scale, on the current tonic.
#include "common/scale_common.h"
#include "zandrel_vocrest_model/scala.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Reads the text, parses it and only then replaces the project scale, so a read or parse error
// leaves the old scale in place. A parse error is reported together with the path.
CmdResult<Value> load_scl(Session& session, PathArg args) {
    auto text = scale_edit::read_file(args.path, true);
    if (!text) return cmd_fail(std::move(text).error());
    // The Scala scale format has no field for a tonic, so the project's own is supplied here.
    auto scale = zandrel_vocrest_model::scale::parse_scl(*text, session.document.scale.tonic);
    if (!scale) return failed(args.path, std::move(scale).error());
    session.document.scale = std::move(*scale);
    // The parsed scale has been moved from, so the reply must read the document.
    const Scale& loaded = session.document.scale;
    return Value::object({{"scale", loaded.name}, {"steps", static_cast<std::uint64_t>(loaded.steps.size())}});
}

}  // namespace

CommandSpec row_load_scl() {
    return command<PathArg>({.name = "scale.load_scl",
                             .doc = "Load a Scala .scl file as the project scale.",
                             .body = load_scl,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
