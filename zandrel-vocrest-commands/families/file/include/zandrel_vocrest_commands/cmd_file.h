// The file family: the project life cycle (new, open, save, revert), the rules upgrade and audio
// replacement. Opening builds a whole new session around the stored document and finds each
// source's audio again, checked by the SHA-256 of the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_file {

/// The highest sample rate a new document takes; 0 is refused as well, since no audio path
/// can run at it.
inline constexpr std::uint32_t max_sample_rate = 768000;

/// Arguments of `file.new`.
struct New {
    std::uint32_t sample_rate = 48000;
};
/// Arguments of `file.open`.
struct PathArg {
    std::string path;
};
/// Arguments of `file.save`.
struct Save {
    std::optional<std::string> path;
    bool copy_audio = false;
};
/// Arguments of `file.revert`, `file.upgrade_rules` and `file.replace_audio`.
using NoArgs = zandrel_vocrest_commands::NoArgs;

/// The family's six entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_file

// ---- JSON records -------------------------------------------------------------

namespace zandrel_vocrest_json {

template <>
struct Record<zandrel_vocrest_commands::cmd_file::New> {
    using T = zandrel_vocrest_commands::cmd_file::New;
    static constexpr std::string_view name = "New";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("sample_rate", &T::sample_rate));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_file::PathArg> {
    using T = zandrel_vocrest_commands::cmd_file::PathArg;
    static constexpr std::string_view name = "PathArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("path", &T::path).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_file::Save> {
    using T = zandrel_vocrest_commands::cmd_file::Save;
    static constexpr std::string_view name = "Save";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("path", &T::path), field("copy_audio", &T::copy_audio));
};

}  // namespace zandrel_vocrest_json
