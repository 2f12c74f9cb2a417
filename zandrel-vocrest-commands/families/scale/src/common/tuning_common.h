// What the Tuning Ruler and Mode Ruler commands share: the argument naming one degree, the
// lock check before an edit of the degrees, and the degree count result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::cmd_scale {

using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::Scale;
using zandrel_vocrest_model::ScaleStep;

/// The argument of the commands that name one degree.
struct Index {
    std::uint64_t index = 0;
};

/// Fails while the scale lock is on; otherwise the project scale as it is, for the notes to
/// follow once it has changed.
CmdResult<Scale> unlocked_copy(const Session& session);

/// {"steps": the degree count of the project scale}
Value step_count(const Session& session);

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Index> {
    using T = zandrel_vocrest_commands::cmd_scale::Index;
    static constexpr std::string_view name = "Index";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("index", &T::index).required());
};
