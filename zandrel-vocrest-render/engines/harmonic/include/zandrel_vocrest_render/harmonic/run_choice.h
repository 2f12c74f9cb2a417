// The last steps of the harmonic engine: runs of the output that lost too much periodicity
// against the source, and shifted stretches without a period, are replaced by the resample
// engine's rendering, with linear fades.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/resample_content.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::harmonic::run_choice {

/// What the run choice reads of a frame: a long region's render keeps these of every frame
/// until its end, so they take no harmonics along.
struct ChoiceFrame {
    double centre = 0.0;         // source sample position
    double f0 = 0.0;             // Hz
    double shift_weight = 1.0;   // small-shift weight

    /// The fields of `frame` the run choice reads.
    static ChoiceFrame of(const HarmonicFrame& frame) { return {frame.centre, frame.f0, frame.shift_weight}; }
};

/// Everything the run choice reads, borrowed for the call. `out` holds the harmonic output
/// for output positions `start` … `start` + out.size() − 1.
struct RunChoiceRequest {
    std::span<const float> samples;   // the channel's source samples
    std::span<const ChoiceFrame> frames;
    const psola::SourceView& view;
    const timemap::TimeMap& time_map;
    const pitch::ShiftCurves& curves;
    std::int64_t start = 0;
    const psola::PsolaConfig& psola;
    const HarmonicConfig& cfg;
    const resample::RenderContentFn& render_content;
    const resample::RenderContentPartsFn* render_content_parts = nullptr;  // none: `render_content`
};

/// Cuts `out` into runs of `run_choice_run_seconds`, measures each voiced frame's
/// periodicity loss against the source, and crossfades the runs whose mean loss exceeds
/// `run_choice_min_loss` to the resample rendering. Runs holding a clearly shifted frame are
/// kept. Calls the resample engine only when a run is chosen.
void apply(const RunChoiceRequest& request, std::span<float> out);

/// Where the pitch is shifted but the tracker found no period and no frame renders the
/// output, the harmonic output is the source carried over at its old pitch: those stretches
/// are crossfaded to the resample rendering, which shifts them with the note, with linear
/// fades of `run_choice_fade_seconds` inside their ends. `frames` are the frames that map into
/// the output, in order. Calls the resample engine only when such a stretch is shifted, and
/// not at all when given its `rendered` rendering (from `periodless_rendering`).
void shift_periodless(const RunChoiceRequest& request, std::span<float> out,
                      const std::vector<float>* rendered = nullptr);

/// The resample rendering `shift_periodless` crossfades to over a region of `n` output
/// samples, made before the harmonic output (it reads only the source, the track and the
/// curves), so that it can render beside the synthesis; none where no stretch of the region
/// is both shifted and without a period, whatever its frames. `request.frames` is not read.
std::optional<std::vector<float>> periodless_rendering(const RunChoiceRequest& request, std::size_t n);

/// What `apply` and `shift_periodless` measure of the frames, taken a few frames at a time as
/// a long region's pieces are rendered, so that the region's frames are never held together:
/// the same as handing them all at once. `request.frames` is not read.
class Measured {
public:
    /// For a region of `n` output samples; `choose_runs` measures for `apply` as well.
    Measured(const RunChoiceRequest& request, std::size_t n, bool choose_runs);

    /// The output index before which measuring `frame` reads the output; none when it reads none.
    std::optional<double> reads_to(const ChoiceFrame& frame) const;
    /// Measures the next `frames`, in order, against `out` (the region's whole output before the
    /// crossfades, final wherever `reads_to` says they read).
    void add(std::span<const ChoiceFrame> frames, std::span<const float> out);

    /// `apply` over the frames added, into `out`.
    void choose_runs(std::span<float> out) const;
    /// `shift_periodless` over the frames added, into `out` (blending `rendered` when given).
    void shift_periodless(std::span<float> out, const std::vector<float>* rendered = nullptr) const;

private:
    RunChoiceRequest request_;
    std::size_t n_ = 0;
    bool choose_runs_ = false;
    double rate_ = 0.0;
    std::size_t run_ = 1;
    std::uint64_t multiples_ = 1;
    std::size_t added_ = 0;
    std::vector<double> loss_;   // per run
    std::vector<std::size_t> count_;
    std::vector<bool> veto_;
    std::vector<std::pair<double, double>> covered_;   // source spans of the linked runs
    std::optional<ChoiceFrame> before_;                  // the last voiced frame added
};

}  // namespace zandrel_vocrest_render::harmonic::run_choice
