// The names the commands that choose and set up the project scale share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::cmd_scale {

using scale_edit::PathArg;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Scale;

/// The Scala file saves: the file written, holding `kind`.
template <util::FileKind kind>
struct SavePath {
    std::string path;
};

}  // namespace zandrel_vocrest_commands::cmd_scale

template <zandrel_vocrest_commands::util::FileKind kind>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::SavePath<kind>> {
    using T = zandrel_vocrest_commands::cmd_scale::SavePath<kind>;
    static constexpr std::string_view name = "PathArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("path", &T::path).required().output(zandrel_vocrest_commands::util::word_of(kind)));
};
