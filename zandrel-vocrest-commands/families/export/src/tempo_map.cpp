// export.tempo_map: the tempo map as a standard MIDI file.
#include "common/export_common.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace {

Value answer_out(const std::string& out) { return Value::object({{"out", out}}); }

// The path is checked first, so a refused one returns before any bytes are built or written. The
// answer repeats the path as it was given.
CmdResult<Value> export_tempo_map(Session& session, MidiOut args) {
    if (auto checked = check_out(args.out, util::FileKind::midi); !checked) return cmd_fail(checked.error());
    // The writer takes a single numerator and denominator, so only the first signature goes into
    // the file next to the tempo changes.
    const midi::MidiTimeSignature signature = first_signature(session.document);
    const auto bytes = midi::write_smf(tempo_changes(session.document), signature.numerator, signature.denominator, {});
    if (auto written = write_bytes(args.out, bytes); !written) return cmd_fail(written.error());
    return answer_out(args.out);
}

}  // namespace

CommandSpec row_tempo_map() {
    return command<MidiOut>({.name = "export.tempo_map",
                             .doc = "Export the tempo map as a MIDI file.",
                             .body = export_tempo_map});
}

}  // namespace zandrel_vocrest_commands::cmd_export
