// tempo.finalize_free: the freely assigned beats of a file tempo put back on the grid.
#include <limits>

#include "common/assign.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Takes every stored free range out of a source's file tempo, has the tempo map finalize each in
// stored order, and then clears the map's free flag. An unknown source fails before anything is
// changed. With no stored ranges the flag is still cleared and `finalized` is 0.
CmdResult<Value> finalize_free(Session& session, SourceArg args) {
    auto file = file_tempo_mut(session.document, args.source);
    if (!file) return cmd_fail(std::move(file).error());
    FileTempo& tempo = **file;
    const auto ranges = std::move(tempo.free);
    tempo.free.clear();
    constexpr double largest = std::numeric_limits<double>::max();
    // An open bound becomes the lowest or highest finite double, so a range with neither bound
    // covers the whole map.
    for (const auto& [from, to] : ranges) tempo.map.finalize_free(from.value_or(-largest), to.value_or(largest));
    tempo.map.free = false;
    return Value::object({{"finalized", static_cast<std::uint64_t>(ranges.size())}});
}

}  // namespace

CommandSpec row_finalize_free() {
    return command<SourceArg>({.name = "tempo.finalize_free",
                               .doc = "Finalize Free Tempo Assignment: the freely assigned beats become consecutive "
                                      "whole beats on the grid.",
                               .body = finalize_free,
                               .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
