// The plausibility check of a detected tempo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// Where the beats of a detection come from.
enum class BeatBasis { unreliable_notes, reliable_notes, audio };

/// Why a detected tempo is not written, or none: a tempo outside the range; from rules 7 on a
/// rhythm of the notes that is not reliable, or too few plausible notes in the sources.
std::optional<std::string> refusal(const Session& session, const std::vector<std::uint32_t>& sources, BeatBasis basis,
                                   double bpm, double min_bpm, double max_bpm);

}  // namespace zandrel_vocrest_commands::cmd_tempo
