// The detection pipeline: one mono recording in, one `Detection` out (tracked frames, onset
// events, notes, potential notes, sibilant spans, beats and warnings), with one progress bar
// over all stages and cancellation at every report.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/progress.h"
#include "zandrel_vocrest_math/hum.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/channel_samples.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis {

/// The result of one detection run. `potential_notes` is empty unless the algorithm is
/// melodic, poly_sustain or poly_decay.
struct Detection {
    zandrel_vocrest_model::Analysis analysis;
    std::vector<zandrel_vocrest_model::Note> notes;
    std::vector<zandrel_vocrest_model::Note> potential_notes;
    std::vector<std::string> warnings;
};

/// What one run reads; every member is borrowed for the call. The sample rate has no default:
/// a request without one breaks the contract of `detect`.
struct DetectionRequest {
    std::span<const float> samples;   // mono
    std::uint32_t sample_rate = 0;
    std::optional<zandrel_vocrest_model::Algorithm> algorithm;   // none: the automatic choice
    const zandrel_vocrest_model::AlgorithmParams* params = nullptr;  // none: the algorithm's defaults
    double reference_hz = 440.0;   // A4, for every Hz-to-cents conversion
    const DetectConfig* config = nullptr;   // none: the code defaults
    /// When set, called once on the calling thread with the onsets once the boundary pre-pass
    /// of the note stages is done (before segmentation): a caller deferring the beats may start
    /// them from there, beside the rest of the note stages.
    std::function<void(std::span<const zandrel_vocrest_model::Event>)> onsets_found;
    /// When set, called once on the calling thread with the notes as soon as they are final
    /// (after the tails, before the potential notes; their ids are the run's own): a caller
    /// may start work that reads them from there.
    std::function<void(std::span<const zandrel_vocrest_model::Note>)> notes_found = {};
};

/// A run's detection, or `Cancelled` when it was stopped.
using DetectOutcome = zandrel_vocrest_math::Result<Detection, Cancelled>;

/// Runs every stage on the calling thread (their data-parallel loops on the compute pool),
/// but for the beat chain, which runs on a thread of its own beside the note stages (results
/// the same, the thread's progress handed on while the beat stage collects it).
/// With `beats_beside_notes` set, beats not deferred and the neural beat tracker enabled, that
/// tracker runs on a thread of its own beside the note stages and the beat stage waits for
/// it; `progress` is still called on the calling thread only, and a stop also stops that
/// thread, which `detect` waits for before it returns.
/// Segmentation and the potential-note stage take note ids from `next_note_id`. `Cancelled`
/// when the progress answered "stop" at any report but the last; nothing partial is returned.
/// A request without a sample rate stops the program (contract.h).
DetectOutcome detect(const DetectionRequest& request, std::uint64_t& next_note_id, ProgressFn& progress);

/// A take heard without its steady mains hum, as every stage of a run hears it.
struct TakeWithoutHum {
    zandrel_vocrest_math::hum::Hum hum;
    /// The take with the hum's lines notched out. It is as long as the take and read by every
    /// stage: like decoded audio, a long one lives in a file mapping of which only what was
    /// read lately stays resident (`ChannelSamples::allow_mapping`).
    zandrel_vocrest_model::ChannelSamples samples;
};

/// The take without its hum; none when it has none (`hum::find_hum`).
std::optional<TakeWithoutHum> take_without_hum(std::span<const float> samples, std::uint32_t sample_rate);

/// The algorithm parameters a run uses when the caller passes none.
zandrel_vocrest_model::AlgorithmParams default_params(zandrel_vocrest_model::Algorithm algorithm);

}  // namespace zandrel_vocrest_analysis
