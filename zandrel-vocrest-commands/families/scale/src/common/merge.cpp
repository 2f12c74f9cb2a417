/*
 * Lays a stored scale over the project scale and turns folder listings into results.
 * `merged_scale` builds a new scale and changes neither input; `listing_of` checks the folder
 * first, then passes what the given lister finds to `listing_value`.
 */
#include "common/merge.h"

#include <filesystem>
#include <system_error>

namespace zandrel_vocrest_commands::cmd_scale {

Scale merged_scale(const Scale& project, const Scale& source, bool mode, bool tuning, bool stretch, std::uint8_t tonic) {
    // Starting from the source means that every field not put back below is the source's.
    Scale out = source;
    // Degrees are matched by index, so the project's values can be kept only when the counts
    // agree.
    const bool same_shape = project.steps.size() == source.steps.size();
    if (same_shape) {
        for (std::size_t i = 0; i < out.steps.size(); ++i) {
            if (!tuning) out.steps[i].cents = project.steps[i].cents;
            if (!mode) {
                out.steps[i].kind = project.steps[i].kind;
                out.steps[i].name = project.steps[i].name;
            }
        }
        if (!tuning) {
            out.tonic_offset_cents = project.tonic_offset_cents;
            out.period_cents = project.period_cents;
            out.non_cyclic = project.non_cyclic;
        }
        if (!mode && !tuning) out.name = project.name;
    }
    if (!stretch) {
        out.stretch_cents_per_octave = project.stretch_cents_per_octave;
        out.stretch_curve = project.stretch_curve;
    }
    out.tonic = tonic;
    return out;
}

Value listing_value(const std::vector<ScaleEntry>& entries) {
    zandrel_vocrest_json::Array rows;
    for (const ScaleEntry& entry : entries) {
        rows.push_back(Value::object({{"category", entry.category},
                                      {"comment", entry.comment},
                                      {"name", entry.name},
                                      {"path", display(entry.path)}}));
    }
    return Value(std::move(rows));
}

CmdResult<Value> listing_of(const std::string& dir, std::vector<ScaleEntry> (*list)(const std::string&)) {
    std::error_code error;
    const auto status = std::filesystem::status(dir, error);
    // Tested before `error`, because a missing path may set the error code as well and would then
    // get the system's message instead of this one.
    if (status.type() == std::filesystem::file_type::not_found) return failed(dir + ": no such folder");
    if (error) return failed(dir + ": " + error.message());
    if (status.type() != std::filesystem::file_type::directory) return failed(dir + ": not a folder");
    return listing_value(list(dir));
}

}  // namespace zandrel_vocrest_commands::cmd_scale
