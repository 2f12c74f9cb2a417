// chords.use_alternative: exchanges a chord with one of its alternatives.
#include <cstdint>
#include <tuple>
#include <utility>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// Both indices count from zero: `index` into the Chord Track, `alternative` into that chord's own
// list.
struct Alt {
    std::uint64_t index = 0;
    std::uint64_t alternative = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_chords

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_chords::Alt> {
    using T = zandrel_vocrest_commands::cmd_chords::Alt;
    static constexpr std::string_view name = "Alt";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("index", &T::index).required().usize(),
                                                   field("alternative", &T::alternative).required().usize());
};

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// The chord index is checked first, because the second check reads that chord's list. An empty
// track or an empty list fails its check for any index.
CmdResult<Value> use_alternative(Session& session, Alt args) {
    auto& chords = session.document.chords;
    if (args.index >= chords.size()) return invalid_args("no chord");
    auto& span = chords[static_cast<std::size_t>(args.index)];
    if (args.alternative >= span.alternatives.size()) return invalid_args("no alternative");
    // A swap and not a copy: the old chord takes the alternative's slot, so the list keeps its
    // length and the same call again undoes the choice. C with Am and Em, alternative 1, becomes
    // Em with Am and C.
    std::swap(span.chord, span.alternatives[static_cast<std::size_t>(args.alternative)]);
    return Value::object({{"chord", span.chord.symbol()}});
}

}  // namespace

CommandSpec row_use_alternative() {
    return command<Alt>({.name = "chords.use_alternative",
                         .doc = "Replace a chord by its n th alternative.",
                         .body = use_alternative,
                         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
