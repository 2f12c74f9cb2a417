// Detection of a source in three steps: a `DetectJob` copied out of the session under its
// owner's lock, run without the lock on any thread, and installed into the source under the
// lock again. On top of them the detection that a command runs on its own thread, and the
// beat detection that an import may leave for later, delivered to the source's beats cell.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/beats.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_analysis::Detection;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::AlgorithmParams;

/// The sending end of the one-value channel that carries a deferred beat detection to the
/// pending beats cell of a source's analysis. Dropping it unsent leaves the cell without beats.
using BeatsSender = std::promise<std::optional<zandrel_vocrest_model::Beats>>;

/// Everything one detection of one source needs, copied out of the session when prepared.
///
/// Holds no reference into the session: the audio is shared by reference count (never copied),
/// everything else is a copy, so the session may change while the job runs. Owned by whoever
/// prepared it and moved between threads as a whole; `run` may run on any thread, without the
/// session's lock.
struct DetectJob {
    zandrel_vocrest_analysis::DetectConfig config;   // `defer_beats` may be set before running
    std::optional<std::string> stamp;            // the analysis stamp; none below rules 7
    zandrel_vocrest_model::SharedAudioBuffer audio;
    double reference_pitch = 440.0;
    std::optional<AlgorithmParams> params;       // none: the pipeline's defaults for its algorithm
    std::uint32_t source = 0;
    std::optional<Algorithm> algorithm;          // none: the automatic choice

    /// The detection pipeline on the mono mix of the audio (a one-channel buffer is borrowed),
    /// with a note-id counter of its own starting at 0. `Cancelled` when `progress` asked to
    /// stop. `onsets_found`, when set, is called with the onsets once the note stages' boundary
    /// pre-pass is done (see `DetectionRequest`), and `notes_found` with the notes as soon as they
    /// are final (their ids the run's own).
    zandrel_vocrest_math::Result<Detection, zandrel_vocrest_math::Cancelled> run(
        zandrel_vocrest_math::ProgressFn& progress,
        std::function<void(std::span<const zandrel_vocrest_model::Event>)> onsets_found = {},
        std::function<void(std::span<const zandrel_vocrest_model::Note>)> notes_found = {}) const;
};

/// What `job_with` prepares.
struct JobRequest {
    std::uint32_t source = 0;
    std::optional<Algorithm> algorithm;          // none: the automatic choice
    std::optional<AlgorithmParams> params;       // none: see `job_with`
};

/// The analysis stamp: none when the document's rules version is below 7, else the 16-digit
/// settings hash of the session's detection settings.
std::optional<std::string> analysis_stamp(const Session& session);

/// Prepares a job; changes nothing. Without `params`, the parameters of the source's present
/// analysis carry over when the algorithm is the automatic choice or that analysis' own.
/// Fails with "source {} has no audio" when the session holds no decoded audio for the id.
CmdResult<DetectJob> job_with(const Session& session, const JobRequest& request);
/// `job_with` with the source's present algorithm when none is named (none when no source has the id).
CmdResult<DetectJob> detect_job(const Session& session, std::uint32_t source, std::optional<Algorithm> algorithm);
/// `job_with` with the algorithm as given: a source's first detection.
CmdResult<DetectJob> first_detect_job(const Session& session, std::uint32_t source,
                                      std::optional<Algorithm> algorithm);

/// Puts a finished detection into its source: fresh note ids from the document's counter (notes,
/// then potential notes), the stamp, the algorithm, notes sorted, analysis replaced, selection
/// emptied of everything but the new notes, and the session's remembered automatic algorithm.
/// Returns {"algorithm", "automatic", "notes", "source"} plus "warning" and "warnings" when the
/// detection warned. Checks first and changes nothing on failure: "the source changed while
/// it was being detected" when the session no longer holds the job's very audio buffer, the
/// invalid-arguments error "no source {}" when the source is gone. Pushes no undo entry.
CmdResult<Value> install(Session& session, const DetectJob& job, Detection detection);
/// `install` behind an undo entry labelled "source.detect", pushed only once the checks passed.
CmdResult<Value> install_detection(Session& session, const DetectJob& job, Detection detection);
/// `install` with no undo entry (a source's first analysis is no edit to undo).
CmdResult<Value> install_first_detection(Session& session, const DetectJob& job, Detection detection);

/// When the beats of a detection are computed.
enum class BeatTiming { with_notes, deferred };

/// What `detect_deferring` detects.
struct DetectRequest {
    std::uint32_t source = 0;
    std::optional<Algorithm> algorithm;          // none: the automatic choice
    std::optional<AlgorithmParams> params;       // override; none: see `job_with`
    BeatTiming beats = BeatTiming::with_notes;
    /// When set, called on the calling thread with the notes as soon as they are final, before
    /// they are installed (their ids are the run's own).
    std::function<void(std::span<const zandrel_vocrest_model::Note>)> notes_found = {};
};

/// An installed detection: its result object (the `install` summary with "seconds") and, when
/// its beats were deferred, the sending end that `finish_beats` must be given.
struct InstalledDetection {
    Value result;
    std::optional<BeatsSender> beats;
    /// Deferred beats already running on a thread of their own, started from the onsets
    /// beside the rest of the detection; `finish_beats` then leaves them to run.
    std::shared_ptr<zandrel_vocrest_math::SideThread<void>> running_beats;
};

/// Prepares, runs (never cancelling) and installs a detection on the calling thread. With
/// deferred beats the installed analysis gets a pending beats cell fed by the returned sender.
/// Fails with the errors of `job_with` and `install`, and "detection cancelled" when the run
/// gives no result.
CmdResult<InstalledDetection> detect_deferring(Session& session, const DetectRequest& request);
/// `detect_deferring` with the beats computed with the notes: the result object alone.
CmdResult<Value> detect(Session& session, std::uint32_t source, std::optional<Algorithm> algorithm,
                        std::optional<AlgorithmParams> params);

/// Where `finish_beats` computes the beats.
enum class BeatFinish { foreground, background };

/// Computes the deferred beats of a source and sends them down `sender`. In the foreground it
/// waits for the cell to turn ready and adds the time spent to `result`'s "detection"."seconds";
/// in the background it starts a side thread, left to run unwatched, that owns the audio, the
/// analysis, a copy of the detection settings and the sender, never touches the session, and
/// marks "detection"."beats" as "background" (when the system refuses a thread the beats are
/// computed in the foreground).
/// A missing source, analysis or audio sends no beats. Cannot fail.
void finish_beats(Session& session, std::uint32_t source, BeatsSender sender, BeatFinish where, Value& result);
/// Finishes the beats of an installed detection: those already running (`running_beats`,
/// in the background) are left to run and marked "background" as `finish_beats` marks its
/// own thread; otherwise `finish_beats` with the detection's sender. Nothing when the
/// detection's beats were not deferred.
void finish_beats(Session& session, std::uint32_t source, InstalledDetection& detection, BeatFinish where,
                  Value& result);

/// The tempo-origin test of an import's tempo report: an object whose "origin" is exactly the
/// string "detected".
bool is_detected_origin(const Value& report);

}  // namespace zandrel_vocrest_commands::cmd_source
