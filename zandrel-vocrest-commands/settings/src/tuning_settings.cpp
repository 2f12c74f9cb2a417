/*
 * Turns layers of JSON into typed settings and gathers those layers from files. A layer file is
 * read, parsed and checked alone, then kept as JSON; `effective` merges layers in order over the
 * written form of a rule set, so a later layer wins, and reads the result back as a record. The
 * boundary and sibilant members are read last, since the main record holds them as plain JSON.
 */
#include "zandrel_vocrest_commands/tuning_settings.h"

#include "stage_sections.h"

#include <cstdlib>
#include <system_error>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/user_file.h"

namespace zandrel_vocrest_commands::tuning_settings {

namespace json = zandrel_vocrest_json;

CmdResult<Settings> Settings::effective(std::uint32_t rules, std::span<const Value> layers) {
    if (layers.empty()) return for_rules(rules);
    Value merged = for_rules(rules).to_json();
    for (const Value& layer : layers) merge_json(merged, layer);
    auto read = json::from_value<Settings>(merged);
    if (!read) return invalid_args("settings", std::move(read).error());
    if (auto whole = read_stage_sections(read->detect); !whole) return invalid_args("settings", std::move(whole).error());
    return std::move(*read);
}

Value Settings::to_json() const { return json::to_value(*this); }

std::string Settings::hash() const { return hash_json(to_json()); }

std::string Settings::detect_hash() const { return hash_json(json::to_value(detect)); }

CmdResult<Value> read_layer(const std::filesystem::path& path) {
    const std::string shown = path.string();
    auto bytes = zandrel_vocrest_math::user_file::read_small(path);
    if (!bytes) return failed("settings file " + bytes.error().text());
    const std::string& text = *bytes;
    if (!zandrel_vocrest_math::text::is_utf8(text)) return failed("settings file " + shown + ": stream did not contain valid UTF-8");
    auto parsed = json::parse(text);
    if (!parsed) return invalid_args("settings file " + shown, std::move(parsed).error());
    // merge_json replaces the base when either side is no object, so a bare number or array here
    // would wipe out the whole rule set.
    if (!parsed->is_object()) return invalid_args("settings file " + shown + ": the file must hold a JSON object");
    return std::move(*parsed);
}

CmdError in_file(const std::filesystem::path& path, CmdError error) {
    constexpr std::string_view read_back = "settings: ";
    if (error.payload.starts_with(read_back))
        error.payload = "settings file " + path.string() + ": " + error.payload.substr(read_back.size());
    return error;
}

CmdResult<std::vector<Value>> layers_from_args(std::span<const std::string> args) {
    std::vector<std::string> paths;
    // Stopping one short keeps args[i + 1] in range; a closing "--settings" without a path is
    // ignored.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--settings") paths.push_back(args[i + 1]);
    // Added after the arguments, so this file's values win over theirs when the layers are merged
    // in order.
    if (const char* env = std::getenv("ZANDREL_VOCREST_SETTINGS"); env != nullptr && *env != '\0' &&
                                                                  zandrel_vocrest_math::text::is_utf8(env))
        paths.emplace_back(env);
    std::vector<Value> layers;
    for (const std::string& path : paths) {
        auto layer = read_layer(path);
        if (!layer) return cmd_fail(std::move(layer).error());
        // Checked alone so that an error can name its file; the merged result is dropped.
        auto checked = Settings::effective(7, std::span<const Value>(&*layer, 1));
        if (!checked) return cmd_fail(in_file(path, std::move(checked).error()));
        layers.push_back(std::move(*layer));
    }
    return layers;
}

}  // namespace zandrel_vocrest_commands::tuning_settings
