/*
 * Collects from a session what a harmony analysis runs on: the stored settings merged with an
 * optional override, the notes to look at, and chroma taken from audio. The functions hold no
 * state of their own; audio_chroma_of takes a config and notes such as harmony_config and notes_of
 * give. Everything about audio, its origin and its rate concerns the document's first source
 * alone, with a fallback when there is none. Notes travel as pointers rather than copies, so they
 * serve only while the notes they point to stay in place.
 */
#include "zandrel_vocrest_commands/harmony_inputs.h"

#include <cmath>

#include "zandrel_vocrest_analysis/harmony_audio.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_commands::harmony_inputs {

using zandrel_vocrest_json::Value;

// Merges member by member only where both sides are objects: {"a":{"x":1}} over
// {"a":{"x":0,"y":2}} gives {"a":{"x":1,"y":2}}. Anything else, an array or a null included,
// replaces the target whole.
void merge_json(Value& target, const Value& patch) {
    if (target.is_object() && patch.is_object()) {
        for (const auto& member : patch.as_object()) {
            merge_json(target[member.key], member.value);
        }
        return;
    }
    target = patch;
}

CmdResult<HarmonyConfig> harmony_config(const Session& session, const std::optional<Value>& override) {
    Value settings = zandrel_vocrest_json::to_value(session.settings().harmony);
    if (override) merge_json(settings, *override);
    // The override is checked only here, when the merged value is read back as a typed config, so
    // a value of the wrong type fails the call.
    auto config = zandrel_vocrest_json::from_value<HarmonyConfig>(settings);
    if (!config) return invalid_args("bad config", std::move(config).error());
    return std::move(*config);
}

CmdResult<std::vector<const Note*>> notes_of(const Session& session, const std::optional<std::string>& select) {
    const auto& document = session.document;
    // An explicit selector wins over the document's own selection, and with neither the choice is
    // every note.
    CmdResult<selector::NoteIds> ids = select               ? selector::resolve(document, *select)
                                       : document.selection.empty() ? selector::resolve(document, "all")
                                                                    : CmdResult<selector::NoteIds>(document.selection);
    if (!ids) return cmd_fail(std::move(ids).error());
    std::vector<const Note*> notes;
    notes.reserve(ids->size());
    // Keeps the order of the ids and skips an id that finds no note, so the result can be shorter
    // than the id list, or empty.
    for (std::uint64_t id : *ids)
        if (auto found = document.find_note(id)) notes.push_back(found->note);
    return notes;
}

std::optional<AudioChroma> audio_chroma_of(const Session& session, const std::vector<const Note*>& notes,
                                           bool no_select, const HarmonyConfig& config) {
    const auto& document = session.document;
    if (!no_select || document.sources.empty() || !config.use_audio) return std::nullopt;
    const auto& first = document.sources.front();
    auto audio = session.audio_of(first.id);
    if (!audio) return std::nullopt;
    namespace chroma = zandrel_vocrest_analysis::chroma;
    namespace harmony_audio = zandrel_vocrest_analysis::harmony_audio;
    AudioChroma result;
    const std::vector<float> samples = chroma::mono_mix(audio->channels);
    result.frames = chroma::audio_chroma(samples, audio->sample_rate, config.chroma);
    // A melodic source counts as one voice without measuring its frames; the share is computed
    // only for other algorithms.
    result.one_voice = first.algorithm == zandrel_vocrest_model::Algorithm::melodic ||
                       harmony_audio::monophonic_share(result.frames, config.min_energy_share) >=
                           config.monophonic_share;
    const auto note_frames = harmony_audio::note_frame_chroma(notes, result.frames);
    result.blended = harmony_audio::blend_chroma(result.frames, note_frames, result.one_voice ? config.note_weight : 0.0);
    return result;
}

std::int64_t first_source_origin(const zandrel_vocrest_model::Document& document) {
    return document.sources.empty() ? 0 : document.source_origin(document.sources.front().id);
}

std::uint32_t first_source_rate(const Session& session) {
    if (session.document.sources.empty()) return session.document.sample_rate;
    auto audio = session.audio_of(session.document.sources.front().id);
    return audio ? audio->sample_rate : session.document.sample_rate;
}

}  // namespace zandrel_vocrest_commands::harmony_inputs
