// chords.analyze: the Chord Track from the first source's audio chroma, or from the notes.
#include <cstdio>

#include "common/analyze_args.h"
#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_analysis/harmony_audio.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_inputs.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

namespace harmony = zandrel_vocrest_analysis::harmony;
namespace harmony_audio = zandrel_vocrest_analysis::harmony_audio;
using harmony_inputs::AudioChroma;
using zandrel_vocrest_json::Array;
using zandrel_vocrest_json::Value;

// The chord model's inputs frame by frame, for training outside: times, quiet flags, features.
// The file is named inside the settings, so it passes the output check here; a failure is only
// reported.
void write_features(const Session& session, const std::string& path, const AudioChroma& audio, std::uint32_t rate,
                    const harmony::HarmonyConfig& config) {
    // Positions are in samples, so dividing by the rate gives seconds: 24000 at 48000 Hz becomes
    // 0.5. The rate must be that of the audio the frames came from.
    Array times;
    times.reserve(audio.frames.positions.size());
    for (std::uint64_t position : audio.frames.positions)
        times.emplace_back(static_cast<double>(position) / static_cast<double>(rate));
    // The loudest frame sets the scale for the quiet flags. If all energies are 0 the threshold is
    // 0 too, and the strict comparison below marks no frame as quiet.
    double loudest = 0.0;
    for (double energy : audio.frames.energy)
        if (energy > loudest) loudest = energy;
    Array quiet;
    quiet.reserve(audio.frames.energy.size());
    // The limit is relative to the recording: with a loudest energy of 2.0 and a share of 0.01,
    // frames below 0.02 are quiet.
    for (double energy : audio.frames.energy) quiet.emplace_back(energy < loudest * config.min_energy_share);
    Array features;
    // One row of features per entry, built from the same blended chroma and frames that the chord
    // analysis reads.
    for (const auto& row : harmony_audio::model_features(audio.blended, audio.frames, config)) {
        Array values(row.begin(), row.end());
        features.emplace_back(std::move(values));
    }
    const Value file = Value::object({{"features", Value(std::move(features))},
                                      {"quiet", Value(std::move(quiet))},
                                      {"times", Value(std::move(times))}});
    // The path is checked before anything is written. A refusal goes to stderr and returns
    // normally, so the chord analysis continues without the file.
    if (auto checked = util::check_marked_output(session.document, session.project_path, path, util::FileKind::json);
        !checked) {
        std::fprintf(stderr, "features not written: %s\n", checked.error().text().c_str());
        return;
    }
    const std::string text = zandrel_vocrest_json::write(file);
    // The writer receives a view of the bytes in `text`, which therefore has to live until the
    // call returns.
    auto written = zandrel_vocrest_model::atomic_write::write_file(
        path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!written) std::fprintf(stderr, "features not written: %s\n", written.error().message.c_str());
}

// Beats of the first source, good enough to snap chord borders to.
bool beats_snap(const zandrel_vocrest_model::Document& document, const harmony::HarmonyConfig& config) {
    // Tests for a source and its analysis come first, since the next line reads through both. A
    // document without either simply gets no snapping.
    if (document.sources.empty() || !document.sources.front().analysis) return false;
    const auto* beats = document.sources.front().analysis->beats.as_ref();
    // A confidence equal to the minimum is enough.
    return beats != nullptr && beats->confidence >= config.snap_min_confidence;
}

// Builds everything in local values and writes to the document only at the end, so a bad
// configuration or selector leaves the old Chord Track in place.
CmdResult<Value> analyze(Session& session, Analyze args) {
    auto& document = session.document;
    const std::int64_t origin = harmony_inputs::first_source_origin(document);
    auto config = harmony_inputs::harmony_config(session, args.config);
    if (!config) return cmd_fail(std::move(config).error());
    auto notes = harmony_inputs::notes_of(session, args.select);
    if (!notes) return cmd_fail(std::move(notes).error());
    // The third argument is true only when no `select` was given. If no chroma comes back, the
    // chords are worked out from the notes instead.
    auto audio = harmony_inputs::audio_chroma_of(session, *notes, !args.select.has_value(), *config);
    std::vector<zandrel_vocrest_model::ChordSpan> chords;
    if (!audio) {
        chords = harmony::analyse_chords(*notes, document.tempo, origin, *config);
    } else {
        // The export is optional and happens only on the audio path, when the settings name a
        // file.
        if (!config->features_path.empty())
            write_features(session, config->features_path, *audio, harmony_inputs::first_source_rate(session), *config);
        const bool snap = beats_snap(document, *config);
        // Audio marked as one voice is analysed with an adapted copy of the settings. The export
        // above and the snap decision still use the unadapted ones.
        const harmony::HarmonyConfig settings = audio->one_voice ? config->for_one_voice() : *config;
        chords = harmony_audio::analyse_chords_audio(audio->frames, audio->blended, document.tempo, origin, snap,
                                                     settings);
    }
    // The whole track is replaced, including chords edited by hand, and the host flag is cleared
    // in the same step so that it does not stay set over the new chords.
    document.chords = std::move(chords);
    document.host_context.chords = false;
    Array symbols;
    symbols.reserve(document.chords.size());
    // The symbols follow the order of the track, one per span, so their number matches the
    // `chords` count in the reply.
    for (const auto& span : document.chords) symbols.emplace_back(span.chord.symbol());
    return Value::object({{"chords", static_cast<std::uint64_t>(document.chords.size())},
                          {"symbols", Value(std::move(symbols))}});
}

}  // namespace

CommandSpec row_analyze() {
    // The old track is not kept by the body, so undo needs the snapshot policy.
    return command<Analyze>(
        {.name = "chords.analyze",
         .doc = "Analyze Chords: build the Chord Track. Without `select` the source audio is analysed (chroma, major "
                "and minor triads, Viterbi); with `select` only those notes are. `config` overrides HarmonyConfig "
                "settings.",
         .body = analyze,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
