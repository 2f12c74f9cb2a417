// The argument record of `chords.analyze`, which `chords.fit_notes` shares.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands::cmd_chords {

// Both fields are optional and have no default text, so a command can tell a setting that was left
// out from one that was given.
struct Analyze {
    std::optional<std::string> select;
    // Kept as raw JSON, so a value of the wrong shape gets past this record and is refused later:
    // `{"config": 5}` fails in `chords.analyze` with a "bad config" error.
    std::optional<zandrel_vocrest_json::Value> config;
};

}  // namespace zandrel_vocrest_commands::cmd_chords

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_chords::Analyze> {
    using T = zandrel_vocrest_commands::cmd_chords::Analyze;
    static constexpr std::string_view name = "Analyze";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("select", &T::select)
            .describe("Notes to analyse. With a selector only the notes are used; without one the source audio is "
                      "analysed as well."),
        field("config", &T::config)
            .describe("Overrides of the `HarmonyConfig` settings, as a JSON object with the setting names as keys."));
};
