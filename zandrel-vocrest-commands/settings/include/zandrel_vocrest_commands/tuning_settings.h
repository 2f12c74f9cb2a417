// The tuning settings: one record of four sections (detect, macros, render, harmony), built
// from the code defaults of a rules version with the session's settings layers merged over
// them as JSON, and the settings files and command-line arguments those layers come from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/macro_config.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_render/render_config.h"

namespace zandrel_vocrest_commands::tuning_settings {

using zandrel_vocrest_json::Value;

// The `macros` section is `MacroConfig` (macro_config.h), declared in this namespace.
/// The `harmony` section: the key and chord detection settings (lenient: unknown keys are skipped).
using zandrel_vocrest_analysis::harmony::HarmonyConfig;

/// The `render` section: the render configuration, whose `editing_mix` the session keeps in
/// step with the document (never part of the JSON form).
using zandrel_vocrest_render::RenderConfig;

using zandrel_vocrest_analysis::DetectConfig;

/// Every tuning value, in four sections. A plain value: copied whole.
struct Settings {
    DetectConfig detect;
    MacroConfig macros;
    RenderConfig render;
    HarmonyConfig harmony;

    /// The settings of a rules version before any user layer: below 7 the code defaults (the
    /// detection and macro tables, the render and harmony records' defaults); from 7 on each
    /// section the rules-7 layer names is written, merged with that layer and read back, so it
    /// holds what its record reads. A new value on every call; cannot fail.
    static Settings for_rules(std::uint32_t rules);
    /// `for_rules(7)`: what an absent section reads as.
    static Settings defaults() { return for_rules(7); }

    /// The code defaults of `rules` with every layer merged over them in order. With no layers
    /// exactly `for_rules(rules)`; otherwise through JSON, failing with the invalid-arguments
    /// error "settings: {}" holding the reader's message. The boundary and sibilant members of
    /// the segmentation settings, which segmentation holds as JSON, are read through their own
    /// records here and kept whole. Changes nothing.
    static CmdResult<Settings> effective(std::uint32_t rules, std::span<const Value> layers);

    /// The JSON object of the four sections (members in byte order at every level).
    Value to_json() const;
    /// `hash_json` of `to_json()`.
    std::string hash() const;
    /// `hash_json` of the `detect` section alone: the analysis stamp of a detection.
    std::string detect_hash() const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

/// Reads a settings file: the whole file as UTF-8 JSON holding one object. Fails with
/// "settings file {}: {}" (a read error: `failed`; a parse error: invalid arguments) or
/// "settings file {}: the file must hold a JSON object" (invalid arguments).
CmdResult<Value> read_layer(const std::filesystem::path& path);

/// The built-in layer of rule set 7: the detect, macros and render values that rule set 7
/// changes against the code defaults (no `harmony` member). Built anew on every call.
Value rules7_layer();

/// The error of a settings layer read from `path`: a read-back error "settings: {}" becomes
/// "settings file {path}: {}" with the same kind and the reader's text; others pass unchanged.
CmdError in_file(const std::filesystem::path& path, CmdError error);

/// The layers named by the program's arguments: every value after a "--settings", then the
/// file named by `ZANDREL_VOCREST_SETTINGS` when that is set and not empty. Each file is read
/// and checked alone against the rules-7 settings; the first failure is returned, naming the
/// file.
CmdResult<std::vector<Value>> layers_from_args(std::span<const std::string> args);

// ---- JSON value operations ----------------------------------------------------

/// Lays `overlay` over `base`: objects merge member by member, recursively; any other overlay
/// value replaces the base value whole (arrays are never merged element by element).
void merge_json(Value& base, const Value& overlay);

/// The layer that sets one value: the path split at "." with empty pieces skipped, the value
/// wrapped in one object per piece, the first piece outermost. No piece left: the
/// invalid-arguments error "settings: an empty path".
CmdResult<Value> layer_at(std::string_view path, Value value);

/// The members of `current` that differ from `base` (objects diffed recursively, members only
/// `base` has not reported); for other values a copy of `current` when it differs. None when
/// nothing differs.
std::optional<Value> diff_json(const Value& current, const Value& base);

// ---- hashes -------------------------------------------------------------------

/// The settings hash: SHA-256 of the compact JSON text, its first 8 bytes as 16 lower-case
/// hexadecimal digits. Floats take the hash text's own form (`hash_text`).
std::string hash_json(const Value& value);

/// The compact text that `hash_json` hashes. Floats: "0.0" and "-0.0"; otherwise the shortest
/// round-trip digits, plain for decimal exponents -5 to 15 (a whole number gets ".0"), else
/// scientific with a signed exponent ("1e+16", "2.5e+20", "1e-6").
std::string hash_text(const Value& value);

}  // namespace zandrel_vocrest_commands::tuning_settings

// ---- JSON records -------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::tuning_settings::Settings> {
    using T = zandrel_vocrest_commands::tuning_settings::Settings;
    static constexpr std::string_view name = "Settings";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static T defaults() { return T::defaults(); }
    static constexpr auto fields = field_list(field("detect", &T::detect), field("macros", &T::macros),
                                                   field("render", &T::render), field("harmony", &T::harmony));
};
