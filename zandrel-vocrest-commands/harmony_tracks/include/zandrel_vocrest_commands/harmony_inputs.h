// What the chord and key analyses are given: the settings of one call (the installed harmony
// settings with the call's overrides merged in), the notes to analyse, the first source's
// audio chroma with its one-voice judgement, and the project position of that source.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/audio_chroma.h"
#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands::harmony_inputs {

using zandrel_vocrest_analysis::harmony::HarmonyConfig;
using zandrel_vocrest_model::Note;

/// The audio side of an analysis of the first source.
struct AudioChroma {
    zandrel_vocrest_analysis::chroma::FrameChroma frames;
    std::vector<std::array<double, 12>> blended;   // note chroma blended into every frame
    bool one_voice = false;
};

/// Merges `patch` into `target`: objects member by member (missing members created as null
/// first), anything else replaced by a copy of the patch.
void merge_json(zandrel_vocrest_json::Value& target, const zandrel_vocrest_json::Value& patch);

/// The installed harmony settings with `override` merged in; "invalid arguments: bad config: {}"
/// when the result does not read.
CmdResult<HarmonyConfig> harmony_config(const Session& session, const std::optional<zandrel_vocrest_json::Value>& override);

/// The notes named by the selector; without one the selection when it is not empty, else all
/// notes. Ids without a note are skipped.
CmdResult<std::vector<const Note*>> notes_of(const Session& session, const std::optional<std::string>& select);

/// The first source's chroma, blended with the notes, when no selector was given, the settings
/// use audio and the session holds that source's audio; none otherwise.
std::optional<AudioChroma> audio_chroma_of(const Session& session, const std::vector<const Note*>& notes,
                                           bool no_select, const HarmonyConfig& config);

/// The project position of the first source's sample 0; 0 without sources.
std::int64_t first_source_origin(const zandrel_vocrest_model::Document& document);

/// The sample rate of the first source's decoded audio (the chroma frames' positions count in it).
std::uint32_t first_source_rate(const Session& session);

}  // namespace zandrel_vocrest_commands::harmony_inputs
