// tempo.keep_time_signature: a compensating time signature kept as a real one.
#include <string>

#include "common/records.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Asks the project's time signatures to keep the one at the given bar, and turns a refusal into an
// error that names the bar. Success returns an empty object, as there is no count or value to
// report.
CmdResult<Value> keep_time_signature(Session& session, BarArg args) {
    auto& document = session.document;
    if (!document.time_signatures.keep(args.bar))
        return failed("bar " + std::to_string(args.bar) + " has no compensating time signature");
    return Value::object();
}

}  // namespace

CommandSpec row_keep_time_signature() {
    return command<BarArg>({.name = "tempo.keep_time_signature",
                            .doc = "Keep a compensating (grey) time signature as a real one.",
                            .body = keep_time_signature,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
