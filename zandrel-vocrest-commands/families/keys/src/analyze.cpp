// keys.analyze: the Key Track from the first source's audio and its chords, from the notes,
// or, for melodic material, from tuning-corrected notes on a grid of seconds.
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_analysis/harmony_audio.h"
#include "zandrel_vocrest_analysis/tuning_offset.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_inputs.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

// Rebuilds the document's Key Track by one of three routes and returns the resulting keys as text.
// analyze_keys resolves the settings and notes first, then picks the route. Notes that all lie in
// melodic sources go through melodic_keys if the setting allows it, other material uses audio
// chroma, and plain note analysis is the fallback when no chroma is available. Each route replaces
// document.keys as a whole and clears the host_context.keys flag.
struct AnalyzeKeys {
    std::optional<std::string> select;
    bool church_modes = false;
    // Overrides for this run, resolved by harmony_inputs::harmony_config; a failure there ends the
    // command before any key is changed.
    std::optional<Value> config;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_keys

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_keys::AnalyzeKeys> {
    using T = zandrel_vocrest_commands::cmd_keys::AnalyzeKeys;
    static constexpr std::string_view name = "AnalyzeKeys";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("church_modes", &T::church_modes),
        field("config", &T::config)
            .describe("Overrides of the `HarmonyConfig` settings, as a JSON object with the setting names as keys."));
};

namespace zandrel_vocrest_commands::cmd_keys {

namespace {

namespace harmony = zandrel_vocrest_analysis::harmony;
namespace harmony_audio = zandrel_vocrest_analysis::harmony_audio;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Source;

// "F# Minor": the key as the track shows it.
std::string key_text(const KeySpan& key) {
    return std::string(zandrel_vocrest_model::chords::pitch_class_name(key.tonic)) + " " +
           std::string(zandrel_vocrest_model::chords::display_name(key.mode));
}

// The source whose notes hold a note with this id, first in document order.
const Source* owner(const Document& document, std::uint64_t id) {
    // Scans the sources one by one and returns a pointer into document.sources, or null when no
    // source holds the id.
    for (const Source& source : document.sources)
        if (source.notes.find(id) != nullptr) return &source;
    return nullptr;
}

// The melodic path applies when every note lies in a melodic source.
bool melodic_notes(const Document& document, const std::vector<const Note*>& notes) {
    // An empty note list does not count as melodic, so it goes on to the audio route.
    if (notes.empty() || document.sources.empty()) return false;
    for (const Note* note : notes) {
        const Source* source = owner(document, note->id);
        if (source == nullptr || source->algorithm != Algorithm::melodic) return false;
    }
    return true;
}

// Analyses adjusted copies of the notes on a grid where one beat is one second, then maps the key
// bounds back to the document's beats. The document's own notes are not altered.
std::vector<KeySpan> melodic_keys(const Session& session, const std::vector<const Note*>& notes, bool church,
                                  std::int64_t origin, const harmony::HarmonyConfig& config) {
    const Document& document = session.document;
    // Offset of the reference pitch from 440 Hz in cents: 440 gives 0, 442 gives about 7.85.
    const float reference =
        static_cast<float>(zandrel_vocrest_math::units::ratio_to_cents(document.reference_pitch / 440.0));
    std::vector<Note> copies;
    copies.reserve(notes.size());
    for (const Note* note : notes) {
        const Source* source = owner(document, note->id);
        // Stays 0 for a source that has no analysis, so only the reference pitch shifts its notes.
        double tuning = 0.0;
        if (source != nullptr && source->analysis)
            tuning = zandrel_vocrest_analysis::tuning_offset::tuning_offset(source->analysis->frames,
                                                                            source->notes.view(),
                                                                            session.settings().detect.tuning, 0.0)
                         .offset_cents;
        // Wraps the offset into the range above -50 up to and including 50 cents, so notes move to
        // the nearest semitone grid. An offset of 70 becomes 120, then 20, then -30. fmod keeps
        // the sign of its input, so -70 gives -20, is lifted to 80 and ends at 30. Exactly 50
        // would land on -50 and is turned back to 50.
        double d = std::fmod((tuning - static_cast<double>(reference)) + 50.0, 100.0);
        if (d < 0.0) d += 100.0;
        d -= 50.0;
        if (!(d > -50.0)) d = 50.0;
        Note copy = *note;
        copy.analysed.centre_cents = static_cast<float>(copy.analysed.centre_cents - d);
        // NaN and negative energies become 0 first, because pow of a negative base with a
        // fractional exponent is NaN and would spoil the weighting.
        const double energy = std::isnan(copy.analysed.energy) ? 0.0 : std::max<double>(copy.analysed.energy, 0.0);
        copy.analysed.energy = static_cast<float>(std::pow(energy, config.key_level_exponent));
        copies.push_back(std::move(copy));
    }
    // These point into copies, so they are taken only once that vector is complete, and it must
    // not grow or go away before the analysis returns.
    std::vector<const Note*> pointers;
    pointers.reserve(copies.size());
    for (const Note& copy : copies) pointers.push_back(&copy);
    // At a constant 60 beats per minute a beat lasts one second, which is why the window in
    // seconds can be stored as the window in beats below.
    const auto seconds = zandrel_vocrest_model::TempoMap::constant(document.sample_rate, 60.0);
    harmony::HarmonyConfig settings = config;
    settings.key_window_beats = config.key_window_seconds;
    std::vector<KeySpan> keys = harmony::analyse_keys(pointers, seconds, origin, church, settings);
    const double rate = static_cast<double>(document.sample_rate);
    for (KeySpan& key : keys) {
        // The bounds are still seconds here. At 44100 Hz, 2.5 becomes sample 110250, which is beat
        // 5 if the document runs at a steady 120 from sample 0.
        key.start_beat = document.tempo.sample_to_beat(key.start_beat * rate);
        key.end_beat = document.tempo.sample_to_beat(key.end_beat * rate);
    }
    return keys;
}

Value key_texts(const std::vector<KeySpan>& keys) {
    zandrel_vocrest_json::Array texts;
    texts.reserve(keys.size());
    for (const KeySpan& key : keys) texts.emplace_back(key_text(key));
    return Value(std::move(texts));
}

// Settings and notes are both resolved before document.keys is written, so an error in either
// leaves the old Key Track standing.
CmdResult<Value> analyze_keys(Session& session, AnalyzeKeys args) {
    Document& document = session.document;
    const std::int64_t origin = harmony_inputs::first_source_origin(document);
    auto config = harmony_inputs::harmony_config(session, args.config);
    if (!config) return cmd_fail(std::move(config).error());
    auto notes = harmony_inputs::notes_of(session, args.select);
    if (!notes) return cmd_fail(std::move(notes).error());
    // Only this route adds "path" to its reply; the other two return just the keys.
    if (config->key_from_notes_for_melodic && melodic_notes(document, *notes)) {
        document.keys = melodic_keys(session, *notes, args.church_modes, origin, *config);
        document.host_context.keys = false;
        return Value::object({{"keys", key_texts(document.keys)}, {"path", "notes"}});
    }
    // The third argument is true only when the caller gave no selector. An empty result is not an
    // error: the notes are then analysed directly on the document's tempo map.
    auto audio = harmony_inputs::audio_chroma_of(session, *notes, !args.select.has_value(), *config);
    if (!audio) {
        document.keys = harmony::analyse_keys(*notes, document.tempo, origin, args.church_modes, *config);
    } else {
        // Audio marked as one voice uses the variant of the settings from for_one_voice; the
        // command's own config is not changed.
        const harmony::HarmonyConfig settings = audio->one_voice ? config->for_one_voice() : *config;
        document.keys = harmony_audio::analyse_keys_audio(audio->frames, audio->blended, document.tempo, origin,
                                                          args.church_modes, settings);
    }
    document.host_context.keys = false;
    return Value::object({{"keys", key_texts(document.keys)}});
}

}  // namespace

CommandSpec row_analyze() {
    return command<AnalyzeKeys>(
        {.name = "keys.analyze",
         .doc = "Analyze Keys: build the Key Track from the source audio and decoded chords (or the selected notes). "
                "`church_modes` adds the modal candidates. `config` overrides HarmonyConfig settings.",
         .body = analyze_keys,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_keys
