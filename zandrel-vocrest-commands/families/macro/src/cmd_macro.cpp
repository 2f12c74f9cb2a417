/*
 * Builds the list of macro commands that the rest of the program can run by name. Each entry joins
 * a name and a help text to the argument type and to the body declared in bodies.h, which does the
 * work.
 */
#include "zandrel_vocrest_commands/cmd_macro.h"

#include "bodies.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_macro {

CmdResult<std::vector<std::uint64_t>> macro_targets(const Session& session, const std::optional<std::string>& select) {
    return selector::resolve_or_all(session.document, select);
}

// The list is built anew on each call and handed over by value. The type given to cmd and the
// second parameter of the body must be the same type, as with Level and level, so change them
// together.
std::vector<CommandSpec> specs() {
    return {
        cmd<CorrectPitch>(
            "macro.correct_pitch",
            "Correct Pitch: move pitch centres toward the scale by `intensity_pct` and reduce drift by `drift_pct`.",
            &correct_pitch, true),
        cmd<QuantizeTime>(
            "macro.quantize_time",
            "Quantize Time: move note starts toward a groove reference (a note value, Auto, or another track) by "
            "`intensity_pct`. When no tempo is known for a source (no tempo was set or detected, and the rhythm of "
            "its notes is not reliable), its notes do not move, and the result gives the reason `no tempo is known "
            "for this file`, because a grid at the default 120 BPM would move every note toward lines the singer "
            "never followed.",
            &quantize_time, true),
        cmd<Level>("macro.level", "Note Leveling: raise quiet notes and lower loud notes toward the mean level.",
                   &level, true),
        cmd<Random>("macro.random_deviations",
                    "Add Random Deviations of pitch or timing (subtle, moderate, drastic), seeded from the project.",
                    &random_deviations, true),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_macro
