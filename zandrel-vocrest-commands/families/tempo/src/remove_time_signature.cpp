// tempo.remove_time_signature: a time signature change deleted; the one before it runs on.
#include <string>

#include "common/records.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Asks the project's time signatures to delete the change at a bar. A refusal covers both a bar
// without a change and a change that may not be deleted, and the error wording allows for either.
CmdResult<Value> remove_time_signature(Session& session, BarArg args) {
    auto& document = session.document;
    if (!document.time_signatures.remove(args.bar))
        return failed("no time signature change at bar " + std::to_string(args.bar) + " that can be deleted");
    // Reached only after a successful removal, so a refused one leaves the host meter flag alone.
    document.host_context.meter = false;
    return Value::object({{"changes", static_cast<std::uint64_t>(document.time_signatures.changes.size())}});
}

}  // namespace

CommandSpec row_remove_time_signature() {
    return command<BarArg>({.name = "tempo.remove_time_signature",
                            .doc = "Delete the time signature change at a bar (double click the double bar line).",
                            .body = remove_time_signature,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
