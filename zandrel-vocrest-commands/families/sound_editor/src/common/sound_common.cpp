/*
 * Gives the sound editor commands their common ways of changing a source's settings. One path
 * walks the chosen sources and applies a caller's edit to each; another converts settings to and
 * from JSON and merges a patch into them. Bar edits go through a table that maps an area name to
 * its list and its "<" bar, so range writes, single writes and length queries agree on names and
 * numbering.
 */
#include "common/sound_common.h"

#include <cmath>
#include <string>
#include <utility>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;

namespace {

// An absent list selects every source in document order; a given list is used as it stands, even
// when empty or with repeated ids.
std::vector<std::uint32_t> chosen_sources(const Document& document,
                                          const std::optional<std::vector<std::uint32_t>>& sources) {
    if (sources) return *sources;
    std::vector<std::uint32_t> ids;
    ids.reserve(document.sources.size());
    for (const auto& source : document.sources) ids.push_back(source.id);
    return ids;
}

}  // namespace

CmdResult<Value> edit_sources(Document& document, const std::optional<std::vector<std::uint32_t>>& sources,
                              const std::function<CmdResult<void>(SoundEditorSettings&)>& edit) {
    const std::vector<std::uint32_t> ids = chosen_sources(document, sources);
    json::Array listed;
    listed.reserve(ids.size());
    // The first failure ends the walk, and the sources before it have been edited by then. An id
    // listed twice is edited twice, which matters for additive edits.
    for (std::uint32_t id : ids) {
        auto source = util::source_mut(document, id);
        if (!source) return cmd_fail(std::move(source).error());
        auto edited = edit((*source)->sound);
        if (!edited) return cmd_fail(std::move(edited).error());
        listed.push_back(Value(id));
    }
    return Value::object({{"sources", Value(std::move(listed))}});
}

const zandrel_vocrest_render::sound::SoundConfig& sound_config(const Session& session) {
    return session.settings().render.sound;
}

Value serialize(const SoundEditorSettings& settings) { return json::to_value(settings); }

CmdResult<SoundEditorSettings> deserialize(const Value& value) {
    auto read = json::from_value<SoundEditorSettings>(value);
    if (!read) return invalid_args(std::move(read).error());
    return std::move(*read);
}

// Merges `patch` into `target` in place, descending where both sides hold an object. Keys must
// exist already, so a patch can change settings but not add any. `path` serves only the error
// text: inside "a", an unknown key "b" is reported as "a.b". Keys merged before an error stay
// changed.
CmdResult<void> merge_value(Value& target, const Value& patch, bool additive, std::string_view path) {
    if (!target.is_object() || !patch.is_object()) return invalid_args("settings must be an object");
    for (const auto& [key, value] : patch.as_object()) {
        std::string member_path = path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
        Value* current = target.find(key);
        if (current == nullptr) return invalid_args("no sound editor setting " + member_path);
        if (current->is_object() && value.is_object()) {
            auto merged = merge_value(*current, value, additive, member_path);
            if (!merged) return merged;
        } else if (additive && current->is_number() && value.is_number()) {
            // Additive, 1.5 patched with 2 gives 3.5. A sum that overflows is replaced by an empty
            // Value, not stored as infinity. Anything that is not a pair of numbers is
            // overwritten, even in additive mode.
            const double sum = current->as_f64() + value.as_f64();
            *current = std::isfinite(sum) ? Value(sum) : Value();
        } else {
            *current = value;
        }
    }
    return {};
}

namespace {

// Members are held as pointers to members, so one table serves any settings object.
struct Area {
    std::string_view name;
    std::size_t bars;
    std::vector<float> SoundEditorSettings::*list;
    float SoundEditorSettings::*below;
};

// The first three areas share `below_db`, so writing index 0 through one of them changes it for
// the others; eq has its own.
constexpr Area areas[] = {
    {"harmonics", zandrel_vocrest_model::harmonic_bars, &SoundEditorSettings::harmonics_db,
     &SoundEditorSettings::below_db},
    {"lo", zandrel_vocrest_model::harmonic_bars, &SoundEditorSettings::lo_register_db, &SoundEditorSettings::below_db},
    {"hi", zandrel_vocrest_model::harmonic_bars, &SoundEditorSettings::hi_register_db, &SoundEditorSettings::below_db},
    {"eq", zandrel_vocrest_model::eq_bands, &SoundEditorSettings::eq_db, &SoundEditorSettings::eq_below_db},
};

// The pointer refers to the constant table and stays valid for the whole run.
CmdResult<const Area*> find_area(std::string_view name) {
    for (const Area& area : areas)
        if (area.name == name) return &area;
    return invalid_args("bad area " + std::string(name));
}

}  // namespace

CmdResult<std::size_t> area_len(std::string_view area) {
    auto found = find_area(area);
    if (!found) return cmd_fail(std::move(found).error());
    return (*found)->bars;
}

CmdResult<void> set_index(SoundEditorSettings& settings, std::string_view area, std::uint64_t index, float value_db) {
    // Out-of-range levels are clamped to the bar limits, not refused.
    const float value = numeric::nan_min(numeric::nan_max(value_db, bar_min_db), bar_max_db);
    auto found = find_area(area);
    if (!found) return cmd_fail(std::move(found).error());
    // Bars are numbered from 1 and 0 means the "<" bar. Handling 0 first also keeps `index - 1`
    // below from wrapping around.
    if (index == 0) {
        settings.*((*found)->below) = value;
        return {};
    }
    std::vector<float>& list = settings.*((*found)->list);
    // The bound is the list's actual length, not the table's bar count. In a list of 4, index 4
    // writes element 3 and index 5 is refused.
    if (index - 1 >= list.size()) return invalid_args("bad index");
    list[index - 1] = value;
    return {};
}

CmdResult<void> set_indices(SoundEditorSettings& settings, std::string_view area, std::uint64_t first,
                            std::uint64_t last, const std::function<float(std::uint64_t)>& value_at) {
    // Both ends are included: 0 to 3 writes four bars, and `first` above `last` writes none.
    // `value_at` receives the bar index, and bars written before a failure keep their new value.
    for (std::uint64_t i = first; i <= last; ++i) {
        auto written = set_index(settings, area, i, value_at(i));
        if (!written) return written;
    }
    return {};
}

}  // namespace zandrel_vocrest_commands::cmd_sound
