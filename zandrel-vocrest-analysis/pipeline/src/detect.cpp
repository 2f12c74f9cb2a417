// The stages of a detection run in their fixed order: frames, tracking, algorithm choice,
// onsets, notes, sibilants, onset placement, tails, potential notes, beats; the boundary and
// sibilant scores beside the algorithm choice and the onsets, the beat chain beside the note
// stages, and the beat thread that runs the neural beat tracker beside them when the settings
// ask.
#include "zandrel_vocrest_analysis/detect.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "zandrel_vocrest_analysis/assign.h"
#include "zandrel_vocrest_analysis/auto_choice.h"
#include "zandrel_vocrest_math/hum.h"
#include "zandrel_vocrest_analysis/neural_beats.h"
#include "zandrel_vocrest_analysis/onset.h"
#include "zandrel_vocrest_analysis/onset_place.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "note_stages.h"

namespace zandrel_vocrest_analysis {

using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::Event;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;
namespace hum = zandrel_vocrest_math::hum;

namespace {

bool is_melodic_family(Algorithm a) {
    return a == Algorithm::melodic || a == Algorithm::poly_sustain || a == Algorithm::poly_decay;
}

// The thread's name is "zandrel-vocrest-beats"; Linux keeps 15 bytes of a thread name, so the
// operating system is told the short form, as for the compute pool's threads.
constexpr const char* beat_thread_os_name = "zv-beats";

/// The audio beat chain's thread beside the note stages.
using ChainThread = zandrel_vocrest_math::SideThread<std::optional<zandrel_vocrest_model::Beats>>;
constexpr const char* beat_chain_os_name = "zv-beat-chain";

/// The boundary and sibilant scores' thread beside the algorithm choice.
using ScoreThread = zandrel_vocrest_math::SideThread<note_stages::Scores>;
constexpr const char* score_thread_os_name = "zv-scores";

constexpr const char* beat_panic_text = "Beat This stopped with a panic";

/// The neural beat tracker on a thread of its own, from its start until it is collected or
/// dropped. The tracker's progress never reaches the run's own callback; it answers "stop"
/// once the beat thread is stopped. The samples and settings are borrowed and must outlive
/// the thread. When the system grants no thread, the beat stage runs the tracker itself.
using BeatThread = zandrel_vocrest_math::SideThread<neural_beats::NeuralResult>;

BeatThread start_beat_thread(std::span<const float> samples, std::uint32_t rate,
                             const neural_beats::NeuralBeatConfig& config) {
    return BeatThread(
        [samples, rate, &config](ProgressFn& progress) {
            return neural_beats::detect_beats_neural_with_progress(samples, rate, config, progress);
        },
        beat_thread_os_name);
}

/// The tracker's beats; a tracker that threw (running out of memory included) gives the panic
/// text, and so does one that was stopped.
neural_beats::NeuralResult collect_beats(BeatThread& beat_thread) {
    try {
        auto collected = beat_thread.collect();
        if (collected) return std::move(*collected);
    } catch (...) {
    }
    return zandrel_vocrest_math::fail(beat_panic_text);
}

DetectOutcome detect_stages(const DetectionRequest& request, std::uint64_t& next_note_id,
                                       ProgressFn& progress, BeatThread* beat_thread);

}  // namespace

AlgorithmParams default_params(Algorithm algorithm) {
    using zandrel_vocrest_model::PlaybackType;
    AlgorithmParams p;
    p.transients_pct = algorithm == Algorithm::percussive ? 100.0f : 50.0f;
    p.formant_correction_up_pct = 100.0f;
    p.formant_correction_down_pct = 100.0f;
    p.formant_character_pct = 0.0f;
    p.formant_center_hz = 1000.0f;
    p.preview_sibilance_pct = 0.0f;
    p.synth_volume_db = 0.0f;
    p.preview = zandrel_vocrest_model::PreviewMode::off;
    p.engine = zandrel_vocrest_model::RenderEngine::automatic;
    p.playback_type = algorithm == Algorithm::melodic ? PlaybackType::tonal : PlaybackType::complex;
    p.character = zandrel_vocrest_model::Character::smooth;
    p.sibilant_handling = algorithm == Algorithm::melodic;
    p.robust_pitch_curve = !(algorithm == Algorithm::percussive_pitched || algorithm == Algorithm::melodic);
    p.separate_auto = true;
    return p;
}

std::optional<TakeWithoutHum> take_without_hum(std::span<const float> samples, std::uint32_t sample_rate) {
    auto found = hum::find_hum(samples, sample_rate);
    if (!found) return std::nullopt;
    TakeWithoutHum out;
    out.hum = std::move(*found);
    out.samples.allow_mapping();
    out.samples.assign(samples.begin(), samples.end());
    hum::remove_hum_in_place(std::span<float>(out.samples.data(), out.samples.size()), sample_rate, out.hum);
    return out;
}

DetectOutcome detect(const DetectionRequest& request, std::uint64_t& next_note_id, ProgressFn& progress) {
    ZANDREL_VOCREST_ASSERT(request.sample_rate > 0, "a detection request without a sample rate");
    const DetectConfig defaults;
    const DetectConfig& config = request.config != nullptr ? *request.config : defaults;
    // Every stage hears the take without a steady mains hum: left in, its period and its
    // second harmonic's take frames and notes from a voice over it. What the notches leave of
    // a hum inside the searched range (their ringing after a word's abrupt end) is no voice
    // either: the search for fundamentals then starts a semitone above the hum.
    DetectionRequest inner = request;
    inner.config = &config;
    const std::optional<TakeWithoutHum> without_hum = take_without_hum(request.samples, request.sample_rate);
    DetectConfig above_hum;
    if (without_hum) {
        inner.samples = std::span<const float>(without_hum->samples.data(), without_hum->samples.size());
        const double lowest = without_hum->hum.highest_hz * std::exp2(1.0 / 12.0);
        if (lowest > config.frames.min_f0) {
            above_hum = config;
            above_hum.frames.min_f0 = lowest;
            inner.config = &above_hum;
        }
    }
    if (!config.beats_beside_notes || config.defer_beats || !config.tempo.neural.enabled)
        return detect_stages(inner, next_note_id, progress, nullptr);
    auto beat_thread = start_beat_thread(inner.samples, request.sample_rate, inner.config->tempo.neural);
    auto out = detect_stages(inner, next_note_id, progress, &beat_thread);
    beat_thread.stop_and_wait();
    return out;
}

namespace {

DetectOutcome detect_stages(const DetectionRequest& request, std::uint64_t& next_note_id,
                                       ProgressFn& progress, BeatThread* beat_thread) {
    // Without a thread of its own the tracker would only run when collected, unwatched: the
    // beat stage below then runs the whole driver here, with the run's own progress.
    if (beat_thread != nullptr && !beat_thread->on_own_thread()) beat_thread = nullptr;
    const DetectConfig defaults;
    const DetectConfig& config = request.config != nullptr ? *request.config : defaults;
    const ProgressShares& bar = config.progress;
    const auto samples = request.samples;
    const std::uint32_t rate = request.sample_rate;

    // 1-2. Frames and tracking (the prior's network passes may run beside the frames).
    auto frame_progress = progress::scale(progress, bar.frames);
    auto track_progress = progress::between(progress, bar.frames, bar.track);
    // The automatic choice comes after tracking; until then the run tracks as melodic.
    const Algorithm tracked_as = request.algorithm.value_or(Algorithm::melodic);
    auto tracked = pitch_track::analyse_and_track(
        {samples, rate, tracked_as, request.params, &config, nullptr, &track_progress}, &frame_progress);
    if (!tracked) return zandrel_vocrest_math::fail(Cancelled{});
    if (!progress(bar.track)) return zandrel_vocrest_math::fail(Cancelled{});
    Detection out;
    out.analysis.frames = std::move(tracked->frames);
    out.analysis.tracker = std::string(tracked->version);
    const auto& frames = out.analysis.frames;

    // The boundary and sibilant scores read only the settings, the frames and the samples: they
    // are made on a thread of their own while the algorithm is chosen and the onsets are found,
    // for every algorithm that may come out (a requested one that reads no scores gets none),
    // in this thread's floating-point mode.
    const bool may_segment_melodically =
        !request.algorithm || note_stages::segments_melodically(*request.algorithm);
    const zandrel_vocrest_math::denormal::CallerFloats floats;
    ScoreThread scoring(
        [&config, &frames, samples, rate, may_segment_melodically, floats] {
            const zandrel_vocrest_math::denormal::CallerFloats::Scope as_caller(floats);
            return note_stages::score(config, frames, samples, rate, may_segment_melodically);
        },
        score_thread_os_name);

    // 3. Algorithm.
    auto resolved = auto_choice::resolve_algorithm(samples, rate, frames, request.algorithm, config.auto_, config);
    const Algorithm algorithm = resolved.algorithm;
    out.warnings = std::move(resolved.warnings);
    if (algorithm == Algorithm::poly_sustain || algorithm == Algorithm::poly_decay)
        out.warnings.push_back(auto_choice::missing_feature_warning(algorithm));
    const AlgorithmParams params = request.params != nullptr ? *request.params : default_params(algorithm);

    // 4. Onsets.
    std::vector<Event> events = onset::onsets(frames.flux, frames.hop, rate, config.onset, params.transients_pct);
    if (!progress(bar.onsets)) return zandrel_vocrest_math::fail(Cancelled{});

    // 5. Notes, on a working copy of the settings that carries the boundary scores (and the
    // network outputs) once.
    auto scored = scoring.collect();
    if (!scored) return zandrel_vocrest_math::fail(Cancelled{});
    // The cepstral rows and envelope peaks are read by the scores only, and no file keeps
    // them: of a long take they are tens of megabytes, given back before the note stages.
    out.analysis.frames.mfcc = {};
    out.analysis.frames.envelope_peaks = {};
    const auto prepared = note_stages::prepared_for(config, std::move(*scored), frames, algorithm, out.warnings);

    // The beat chain reads only the samples and the onsets: unless the neural tracker's thread
    // is there to wait for, it runs on a thread of its own beside the note stages and the beat
    // stage collects it (its progress reaches the run's callback then, on this thread). It
    // starts once the boundary pre-pass is done, and so does a caller's deferred beat work:
    // the onset features of a long take and the pre-pass's whole-take series would otherwise
    // be held side by side, and the stages after the pre-pass take about as long as the chain.
    // It is declared after the onsets it borrows, so a stop on the way stops it before they go.
    if (request.onsets_found) request.onsets_found(events);
    std::optional<ChainThread> beat_chain;
    if (beat_thread == nullptr && !config.defer_beats)
        beat_chain.emplace(
            [samples, rate, &events, &config](ProgressFn& chain_progress) {
                return tempo::detect_beats_audio_with_progress(samples, rate, events, config.tempo,
                                                               chain_progress);
            },
            beat_chain_os_name);
    const auto& working = prepared.working;
    const DetectConfig& cfg = working ? *working : config;
    std::vector<Note> notes;
    std::vector<SampleSpan> sibilants;
    switch (algorithm) {
    case Algorithm::universal:
    case Algorithm::percussive:
        notes = segment::slice_notes(frames, events, next_note_id, cfg.segment, request.reference_hz);
        break;
    case Algorithm::percussive_pitched: {
        auto found = segment::melodic_notes(frames, events, next_note_id, cfg.segment, request.reference_hz);
        notes = std::move(found.notes);
        sibilants = std::move(found.sibilants);
        break;
    }
    case Algorithm::melodic:
    case Algorithm::poly_sustain:
    case Algorithm::poly_decay: {
        auto found = segment::melodic_notes(frames, {}, next_note_id, cfg.segment, request.reference_hz);
        notes = std::move(found.notes);
        sibilants = std::move(found.sibilants);
        break;
    }
    }
    if (!progress(bar.notes)) return zandrel_vocrest_math::fail(Cancelled{});

    note_stages::refine_notes(prepared, notes, rate);

    // 6. Sibilants.
    note_stages::sibilants(prepared, cfg, params.sibilant_handling, frames, samples, rate, notes, sibilants);

    // 7-8. Onset placement and tails.
    if (algorithm == Algorithm::percussive_pitched || algorithm == Algorithm::melodic)
        onset_place::place_onsets(notes, frames, cfg.segment.onsets, request.reference_hz);
    assign::set_tails(notes, frames, config.assign);
    if (!progress(bar.finish)) return zandrel_vocrest_math::fail(Cancelled{});
    if (request.notes_found) request.notes_found(notes);

    // 9. Potential notes.
    if (is_melodic_family(algorithm)) {
        auto potential_progress = progress::start_and_span(progress, bar.finish, bar.potential - bar.finish);
        auto potential = assign::potential_notes_with_progress({samples, rate, frames.hop, notes}, next_note_id,
                                                               config.assign, potential_progress);
        if (!potential) return zandrel_vocrest_math::fail(Cancelled{});
        out.potential_notes = std::move(*potential);
    }
    if (!progress(bar.potential)) return zandrel_vocrest_math::fail(Cancelled{});

    // 10. Beats: with the result of the beat thread when one ran beside the note stages,
    // else the whole beat driver here, the neural tracker included when it is enabled.
    std::optional<zandrel_vocrest_model::Beats> beats;
    if (beat_thread != nullptr) {   // started only when beats are not deferred
        beats = tempo::detect_beats_audio_with_neural(samples, rate, events, config.tempo, collect_beats(*beat_thread));
    } else if (beat_chain) {
        bool answer = true;
        auto beat_progress = remembered_answer(progress, bar, answer);
        auto collected = beat_chain->collect(beat_progress);
        if (!collected || !answer) return zandrel_vocrest_math::fail(Cancelled{});
        beats = std::move(*collected);
    }
    out.analysis.beats = zandrel_vocrest_model::BeatsCell::ready(std::move(beats));
    (void)progress(1.0f);

    out.analysis.events = std::move(events);
    out.analysis.sibilants = std::move(sibilants);
    out.analysis.settings_hash.clear();
    out.analysis.params = params;
    out.analysis.version = 1;
    out.analysis.algorithm = algorithm;
    out.notes = std::move(notes);
    return out;
}

}  // namespace

}  // namespace zandrel_vocrest_analysis
