// What the sound editor commands share: the argument records of several commands, the chosen
// sources, the JSON form of the settings and its merge, and the areas with their clamped
// single-bar write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/sound.h"

namespace zandrel_vocrest_render::sound {
struct SoundConfig;
}

namespace zandrel_vocrest_commands::cmd_sound {

using zandrel_vocrest_model::SoundEditorSettings;

/// One source (`sound_editor.get`, `sound_editor.copy`).
struct One {
    std::uint32_t source = 0;
};

/// Some sources, or every source when none are named (`sound_editor.reset`, `sound_editor.paste`).
struct Sources {
    std::optional<std::vector<std::uint32_t>> sources;
};

/// Calls `edit` with the settings of each chosen source in turn and gives {"sources": [ids]}.
/// The chosen sources are the given ids as they stand (in their order, repeats kept), or every
/// source of the document in document order. The first error ends it: "no source {id}" for an
/// id the document lacks, or the error of `edit`; the sources before it stay changed for the
/// registry to put back.
CmdResult<Value> edit_sources(Document& document, const std::optional<std::vector<std::uint32_t>>& sources,
                              const std::function<CmdResult<void>(SoundEditorSettings&)>& edit);
/// The `sound` section of the installed render settings.
const zandrel_vocrest_render::sound::SoundConfig& sound_config(const Session& session);

/// The settings as a JSON object (floats widened exactly, non-finite values as null).
Value serialize(const SoundEditorSettings& settings);
/// Settings read back from a JSON value; a reader error becomes invalid arguments with its text.
CmdResult<SoundEditorSettings> deserialize(const Value& value);
/// Lays `patch` over `target` key by key (`path` is the dotted path of `target`, empty at the
/// top): nested objects merge, anything else replaces the member, or with `additive` two
/// numbers are added. A key that `target` lacks fails with "no sound editor setting {path}";
/// unless both are objects it fails with "settings must be an object".
CmdResult<void> merge_value(Value& target, const Value& patch, bool additive, std::string_view path);

/// Lowest and highest dB that a bar or band may hold.
using zandrel_vocrest_model::bar_max_db;
using zandrel_vocrest_model::bar_min_db;

/// Bars of an area: 64 for "harmonics", "lo" and "hi", 85 for "eq"; "bad area {area}" otherwise.
CmdResult<std::size_t> area_len(std::string_view area);
/// Writes bar `index` of an area (0 is the "<" bar: `below_db`, or `eq_below_db` for "eq"), the
/// value held to -140 to 24 dB (NaN reads as the bottom). "bad area {area}", or "bad index"
/// when the area's stored list has no element `index` - 1; nothing is written then.
CmdResult<void> set_index(SoundEditorSettings& settings, std::string_view area, std::uint64_t index, float value_db);
/// `set_index` for indices `first` to `last` ascending, each with `value_at(index)`; the first
/// error ends it.
CmdResult<void> set_indices(SoundEditorSettings& settings, std::string_view area, std::uint64_t first,
                            std::uint64_t last, const std::function<float(std::uint64_t)>& value_at);

/// The description of `area` in the bar commands.
inline constexpr std::string_view area_description = "\"harmonics\", \"lo\", \"hi\" or \"eq\".";

/// The fields a bar command's record starts with: the sources it edits, and its area (required).
template <typename Args>
constexpr auto bar_fields() {
    return zandrel_vocrest_json::field_list(
        zandrel_vocrest_json::field("sources", &Args::sources),
        zandrel_vocrest_json::field("area", &Args::area).required().describe(area_description));
}

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::One> {
    using T = zandrel_vocrest_commands::cmd_sound::One;
    static constexpr std::string_view name = "One";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Sources> {
    using T = zandrel_vocrest_commands::cmd_sound::Sources;
    static constexpr std::string_view name = "Sources";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("sources", &T::sources));
};
