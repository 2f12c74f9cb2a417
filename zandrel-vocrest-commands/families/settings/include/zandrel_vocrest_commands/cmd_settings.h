// The settings commands: show and change the session's settings layers (never the code
// defaults and never the document). None is undoable; all three records refuse unknown members.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_settings {

/// The record of `settings.dump`, `settings.diff` and `settings.reset`.
struct NoArgs {};

/// `settings.set`: one setting by its dotted path.
struct Set {
    std::string path;
    Value value;
};

/// `settings.load`: a settings file laid over the current settings.
struct Load {
    std::string path;
};

/// The family's entries: `settings.dump`, `settings.diff`, `settings.set`, `settings.load`,
/// `settings.reset`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_settings

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_settings::NoArgs> {
    static constexpr std::string_view name = "NoArgs";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = std::make_tuple();
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_settings::Set> {
    using T = zandrel_vocrest_commands::cmd_settings::Set;
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = std::make_tuple(
        field("path", &T::path)
            .required()
            .describe("Dotted path of the field, starting with `detect`, `macros`, `render` or `harmony`."),
        field("value", &T::value).required().describe("The new value."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_settings::Load> {
    using T = zandrel_vocrest_commands::cmd_settings::Load;
    static constexpr std::string_view name = "Load";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = std::make_tuple(field("path", &T::path).required().describe("The settings file."));
};
