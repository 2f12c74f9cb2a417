// tempo.auto_stretch: a source's detected beats moved onto the project's beats.
#include <tuple>

#include "common/stretch.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// The 0 is only the member's initial value; the record below makes the field required, so a call
// without a source is not read as source 0.
struct AutoStretch {
    std::uint32_t source = 0;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

// Stands outside the command's namespace because a template may only be specialised in a namespace
// that encloses it, and ahead of command<AutoStretch>, which reads it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::AutoStretch> {
    using T = zandrel_vocrest_commands::cmd_tempo::AutoStretch;
    static constexpr std::string_view name = "AutoStretch";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source).required());
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Only unpacks the id: the answer or error of auto_stretch_source() is the command's own.
CmdResult<Value> auto_stretch(Session& session, AutoStretch args) { return auto_stretch_source(session, args.source); }

}  // namespace

CommandSpec row_auto_stretch() {
    return command<AutoStretch>({.name = "tempo.auto_stretch",
                                 .doc = "Auto Stretch a source to the project tempo: its detected beats are moved onto "
                                        "the project's beats.",
                                 .body = auto_stretch,
                                 .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
