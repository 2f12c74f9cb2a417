// tempo.paste: the tempo clipboard laid onto the beats from a beat on.
#include <cmath>
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Takes the tempos held in the session's clipboard and has the target map lay them down from the
// given beat. The clipboard, the beat and the length are checked before the target is looked up,
// and the map may still refuse the paste itself. The clipboard is copied, not consumed, so the
// same segment can be pasted again.
struct Paste {
    double beat = 0.0;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Paste> {
    using T = zandrel_vocrest_commands::cmd_tempo::Paste;
    static constexpr std::string_view name = "Paste";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("beat", &T::beat)
        .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
        .required(),
                                              field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> paste_tempo(Session& session, Paste args) {
    // No clipboard at all is an error, whereas a clipboard holding an empty list passes and ends
    // as a paste of 0 beats.
    if (!session.tempo_clipboard) return failed("no tempo segment was copied");
    const std::vector<double> tempos = *session.tempo_clipboard;
    if (!std::isfinite(args.beat)) return invalid_args("the beat must be a finite number");
    // Two beats are added to the count before the comparison: with a limit of 1000000, 999998
    // tempos still pass and 999999 are refused.
    if (static_cast<double>(tempos.size()) + 2.0 > max_edit_beats)
        return invalid_args("a tempo paste can span at most 1000000 beats");
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    // An empty list skips the map altogether, though the target must still exist.
    if (!tempos.empty())
        if (auto pasted = target->map->paste_bpms(tempos, session.tempo_edit, args.beat); !pasted)
            return invalid_args(std::move(pasted).error());
    return Value::object({{"beats", static_cast<std::uint64_t>(tempos.size())}});
}

}  // namespace

CommandSpec row_paste() {
    return command<Paste>({.name = "tempo.paste",
                           .doc = "Paste the copied tempo segment onto the beats from a beat on.",
                           .body = paste_tempo,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
