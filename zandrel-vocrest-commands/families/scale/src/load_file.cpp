// scale.load_file: one of the program's scale files; only the aspects it marks as relevant
// replace the project's.
#include "common/merge.h"
#include "zandrel_vocrest_commands/scale_edit.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Reads the file first, so a read failure leaves the project as it was, then merges the file's
// scale into the document under the control of its relevance flags. The reference pitch is handled
// after the merge, since it belongs to the document and not to the scale.
CmdResult<Value> load_file(Session& session, scale_edit::PathArg args) {
    auto file = read_scale_file(args.path);
    if (!file) return cmd_fail(std::move(file).error());
    auto& document = session.document;
    const Relevance& relevant = file->relevant;
    // Settled before the merge because the reply reports it too. With project tonic 2, file tonic
    // 7 and the tonic flag off, 2 is passed on; with the flag on, 7.
    const std::uint8_t tonic = relevant.tonic ? file->scale.tonic : document.scale.tonic;
    document.scale = merged_scale(document.scale, file->scale, relevant.mode, relevant.tuning, relevant.stretch, tonic);
    if (relevant.pitch) {
        if (auto set = scale_edit::set_typed_reference(document, file->reference_pitch); !set)
            return cmd_fail(std::move(set).error());
    }
    return Value::object({{"scale", document.scale.name}, {"tonic", tonic}});
}

}  // namespace

CommandSpec row_load_file() {
    return command<scale_edit::PathArg>({.name = "scale.load_file",
                                         .doc = "Open a Zandrel - Vocrest scale file (.mts): only the aspects the file "
                                                "marks as relevant replace the project's.",
                                         .body = load_file,
                                         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
