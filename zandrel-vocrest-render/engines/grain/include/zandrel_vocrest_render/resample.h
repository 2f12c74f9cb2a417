// The resample-and-stretch engine: renders one region of one channel by stretching the source
// period by period and reading the stretched signal faster or slower, like tape, so that pitch
// and timing follow the shift curves and the time map; plus its quiet-region bypass test.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/pitch_marks.h"
#include "zandrel_vocrest_render/resample_content.h"

namespace zandrel_vocrest_render::resample {

/// The three axes of a region's extended span (E = length + 2M output samples from S - M):
/// the source position of each output position, the pitch ratio there (sibilants faded out),
/// and the stretched position each output sample reads.
struct Axes {
    std::vector<double> source_pos;
    std::vector<double> ratio;
    std::vector<double> intermediate;
    std::int64_t margin = 0;  // M
    std::int64_t first = 0;   // S - M
};

/// The margin M = ceil(2 × rate / `min_f0`) in samples; nothing when `min_f0` is 0, negative
/// or NaN (no finite margin). A `min_f0` below 1 Hz counts as 1 Hz, which keeps the extended
/// span within two seconds on each side.
std::optional<std::int64_t> margin_samples(double rate, float min_f0);

/// The axes of output positions `start` - M ... `start` + `length` + M - 1. Allocates.
Axes intermediate_axis(const psola::SourceView& view, const timemap::TimeMap& time_map,
                       const pitch::ShiftCurves& curves, std::int64_t start, std::uint64_t length,
                       std::int64_t margin, const ResampleConfig& config);

/// Renders `request.length` samples of the region. No error results: reads outside the window,
/// the axes or the stretched signal give 0. Spreads its grain-free loops (read-out, sibilant
/// copy) over the compute pool in pieces of 2048 samples; the result does not depend on the
/// pool. A `min_f0` of 0 or NaN renders the time-mapped window without pitch change.
std::vector<float> render_content(const ContentRequest& request);

/// How `render_content` holds a long region: its axes are made `axis_block` elements at a time
/// (one cheap pass first finds where each block starts on the stretched axis, so every block
/// holds exactly the values of the whole axes) and the stretched signal is read out while the
/// walk goes on, keeping `keep_seconds` behind the walk. Regions of fewer than two blocks,
/// and walks that reach back further, render whole; the result is the same either way.
struct StreamCheckpoints;
struct Streaming {
    std::size_t axis_block = 32768;
    double keep_seconds = 2.0;
    // When set, a render handed on in parts goes on from the latest kept checkpoint at or
    // before output sample `from` (handing on nothing before it) and keeps those its walk hands.
    StreamCheckpoints* checkpoints = nullptr;
    std::uint64_t from = 0;

    /// How a player holds the regions of its windows: blocks a quarter the size and a quarter
    /// second kept behind the walk (which reaches back a few periods at most, far below the
    /// source's pitch too), so that the checkpoints an edit leaves lie within a second before it.
    static Streaming played() { return Streaming{8192, 0.25}; }
};

/// A streamed render's state at the start of a voiced run: its walk, the read-out's signal and
/// position, and the axes' scan so far; a render of the same region and inputs resumed from it
/// hands on what follows bit for bit as the render that kept it did.
struct StreamCheckpoint;
/// Where a checkpoint's render goes on: the first output sample it hands on.
std::uint64_t checkpoint_next(const StreamCheckpoint& checkpoint);
/// Where a render resumed at the checkpoint starts its mark search (a source position); NaN
/// when it searches from the region's start.
double checkpoint_marks_from(const StreamCheckpoint& checkpoint);

/// A copy of the inputs of a region's content render that a walk reads before a checkpoint.
struct StreamInputs;

/// The checkpoints kept from the streamed renders of one region, in order of where they go on;
/// one is kept every `every_seconds` of the stretched signal. The store records the inputs
/// they were kept for. A render with other inputs first lets go every checkpoint whose state
/// may have read anything that differs (keeping those whose scan of the axes ends, with a
/// second to spare, before the first output position at which the inputs may differ), and the
/// first render that goes on from one of the rest makes its first pass afresh and goes on
/// only when it decides what the render that kept them decided. The channel and the window
/// are compared by where they lie: whoever holds the store drops it when the samples under
/// them change; every other input is compared by value.
/// Each holds a few MB of the walk's record, so a store over a long region keeps all only
/// within `dense_seconds` of where its last walk went on; beyond that, on either side, one in
/// each span twice as far out as the last: a number that grows with the log of its length.
struct StreamCheckpoints {
    std::vector<std::shared_ptr<const StreamCheckpoint>> kept;
    // Half a second apart, so that the first walk after an edit (which lets go every checkpoint
    // whose reads reach within about a second of it, held as a player holds it) goes on from
    // close before it; kept all over eight seconds.
    double every_seconds = 0.5;
    double dense_seconds = 8.0;
    std::shared_ptr<StreamInputs> inputs;
    bool recheck = false;      // kept across a change: the first pass is made again to go on
    std::size_t let_go = 0;    // checkpoints let go at changes of inputs, all told
};

/// Tells `store` that `samples` hold the very samples its checkpoints were kept over (as the
/// channel and the window over all of it), wherever they lie now: for a caller that makes them
/// anew, from inputs it found equal, for each render.
void same_samples_at(StreamCheckpoints& store, std::span<const float> samples);

/// `render_content` held as `streaming` says; `streamed` (when given) tells whether the region
/// was streamed rather than rendered whole.
std::vector<float> render_content_held(const ContentRequest& request, const Streaming& streaming,
                                  bool* streamed = nullptr);

/// `render_content` written into `out`: a streamed region goes straight into it, so that it
/// needs no buffer of its own. Writes min(`length`, `out.size()`) samples.
void render_content_into(const ContentRequest& request, std::span<float> out);

/// `render_content` handed to `sink` part by part: a streamed region passes each part of its
/// output once it is final, so that only about one read-out of it is held; a walk that reaches
/// back past what it handed on renders whole and passes on the rest from there.
void render_content_parts(const ContentRequest& request, const PartSink& sink, const Streaming& streaming = {});

/// `render_content` with the whole channel `samples` as the window (starting at source 0).
std::vector<float> render(std::span<const float> samples, const psola::SourceView& view,
                          const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                          std::span<const zandrel_vocrest_model::SampleSpan> protected_spans,
                          std::int64_t start, std::uint64_t length, const psola::PsolaConfig& psola,
                          const ResampleConfig& config);

/// Whether the region is quiet: every ratio within ±`quiet_bypass_cents`, the time map within
/// `quiet_bypass_max_warp_seconds` of the identity, and the voiced cycles' mean correlation
/// below `quiet_bypass_periodicity`. `first` is the output position of axis element 0.
bool is_quiet_region(double rate, std::span<const double> source_pos, std::span<const double> ratio,
                     std::int64_t first, std::span<const psola::PitchMark> marks,
                     std::span<const double> corr, const ResampleConfig& config);

/// Whether `render_content` with these arguments would return the region through the quiet
/// bypass, without rendering it. A region without pitch marks counts as quiet.
bool quiet_bypassed(std::span<const float> samples, const psola::SourceView& view,
                    const timemap::TimeMap& time_map, const pitch::ShiftCurves& curves,
                    std::int64_t start, std::uint64_t length, const psola::PsolaConfig& psola,
                    const ResampleConfig& config);

}  // namespace zandrel_vocrest_render::resample
