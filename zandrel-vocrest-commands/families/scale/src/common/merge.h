// What the scale-file commands share: laying a stored scale over the project scale, and the
// listings and their results.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/scale_files.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::cmd_scale {

using zandrel_vocrest_model::Scale;

/// The stored scale `source` over the project scale: with the same number of degrees, the
/// project keeps the degrees' kinds and names unless `mode`, their cents (with the tonic offset,
/// period and non-cyclic flag) unless `tuning`, and its name when neither; with another number
/// of degrees all of that comes from `source`. The stretch comes from `source` only with
/// `stretch`. The tonic is `tonic`.
Scale merged_scale(const Scale& project, const Scale& source, bool mode, bool tuning, bool stretch, std::uint8_t tonic);

/// The argument of the listing commands.
struct Dir {
    std::string dir;
};

/// A listing as a JSON array of objects with `category`, `comment`, `name` and `path`.
Value listing_value(const std::vector<ScaleEntry>& entries);

/// The listing of `dir` by `list`: "{dir}: no such folder" when nothing is there, "{dir}: not a
/// folder" when something else is (a file, a pipe), so that a mistyped folder is not answered
/// with an empty list.
CmdResult<Value> listing_of(const std::string& dir, std::vector<ScaleEntry> (*list)(const std::string&));

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Dir> {
    using T = zandrel_vocrest_commands::cmd_scale::Dir;
    static constexpr std::string_view name = "Dir";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("dir", &T::dir).required());
};
