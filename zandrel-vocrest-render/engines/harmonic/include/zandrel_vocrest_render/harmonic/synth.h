// Oscillator-bank synthesis of harmonic frames: one fundamental phase track with cubic phase
// interpolation between frames, each harmonic's measured deviation on top, levels from the
// amplitude rules, rendered in blocks aligned to absolute sample positions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"
#include "zandrel_vocrest_render/harmonic/levels.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::harmonic::synth {

/// Pitch and formant ratio at one source position.
struct Ratios {
    double pitch = 1.0;
    double formant = 1.0;
};

/// What the synthesis aims at; everything is borrowed for the call. Without curves and time
/// map it resynthesises the frames at their own pitch on the source timeline.
struct Target {
    const pitch::ShiftCurves* curves = nullptr;              // none: ratios of 1
    const zandrel_vocrest_model::Frames* frames_info = nullptr;   // the hop for the curves
    std::optional<std::span<const float>> level_samples;     // source samples for level fades
    const timemap::TimeMap* time_map = nullptr;              // none: output = source positions

    /// 2^(cents ÷ 1200) of the pitch and formant curves at source position `position`.
    Ratios ratios(double position) const;
};

/// One call of the synthesis: `length` output samples from output position `start`.
struct SynthRequest {
    double rate = 0.0;                       // the source's sample rate
    std::span<const HarmonicFrame> frames;   // sorted by centre
    const Target& target;
    std::int64_t start = 0;
    std::uint64_t length = 0;
    const HarmonicConfig& cfg;
    /// When set, the phase offset carried into the first block (0 otherwise) and, on return,
    /// the offset carried out of the last: a region synthesised in consecutive pieces, each
    /// starting on a block edge, carries it from piece to piece. Unchanged for no frames.
    double* phase_offset = nullptr;
};

/// The fundamental phase track of a frame list: per frame the phase and angular frequency
/// (radians per source sample) at its centre, the cubic segment to the next linked frame, and
/// each harmonic's phase deviation from k × the fundamental phase (flat, `deviation_offset`
/// indexing the first harmonic of each frame).
struct Track {
    struct Segment {
        double alpha = 0.0;
        double beta = 0.0;
    };
    std::vector<double> phase;
    std::vector<double> omega;
    std::vector<std::optional<Segment>> segments;   // frame u to u + 1; none when not linked
    std::vector<std::size_t> run;                   // run id of each frame
    std::vector<double> deviations;
    std::vector<std::size_t> deviation_offset;      // one more entry than frames

    std::span<const double> deviations_of(std::size_t frame) const {
        return std::span<const double>(deviations)
            .subspan(deviation_offset[frame], deviation_offset[frame + 1] - deviation_offset[frame]);
    }
};

/// The track at one source position: the frame at or before it (or the next frame in a
/// fade-in), the fraction towards the next frame, phase, angular frequency and run-edge gain.
struct TrackState {
    std::size_t frame_index = 0;
    double fraction = 0.0;
    double phase = 0.0;
    double omega = 0.0;
    double gain = 1.0;
};

/// The synthesis state at one output position.
struct Edge {
    std::size_t frame_index = 0;
    double fraction = 0.0;
    double source_phase = 0.0;
    double omega = 0.0;
    double gain = 1.0;
    double source_time = 0.0;
    double phase = 0.0;   // source phase plus the phase offset
    double pitch_ratio = 1.0;
    double formant_ratio = 1.0;
};

/// Whether frame `b` continues the run of the frame `a` before it: close enough (within
/// `max_frame_gap_hops` hops of `a`'s period) and, with `max_frame_jump_cents` set, near
/// enough in pitch.
bool linked(const HarmonicFrame& a, const HarmonicFrame& b, double rate, const HarmonicConfig& cfg);
/// `linked` of frames at source positions `a_centre` and `b_centre` with F0s `a_f0` and `b_f0`.
bool linked(double a_centre, double a_f0, double b_centre, double b_f0, double rate, const HarmonicConfig& cfg);

/// Builds the track of `frames` (linking, phases, cubic segments, deviation processing).
Track build_track(std::span<const HarmonicFrame> frames, const Target& target, double rate,
                  const HarmonicConfig& cfg);

/// The track state at source position `position`, fading runs in and out over
/// `edge_fade_periods` periods; none outside every run and its fades.
std::optional<TrackState> state_at(std::span<const HarmonicFrame> frames, const Track& track,
                                   double position, double rate, double edge_fade_periods);

/// The sum of cosine oscillators of the frames over the requested output span, as `length`
/// f32 samples. Blocks of `block` samples end at multiples of `block` in absolute position,
/// so a span renders the same whatever its start; blocks are synthesised on the compute pool
/// and the result does not depend on the thread count. Allocates the list of block spans and
/// offsets, and the records, edge amplitudes and accumulator of one chunk of blocks (the
/// amplitudes again only when a chunk needs more than the ones before it); synthesising a
/// block allocates nothing. With phase landing every block record is held at once.
std::vector<float> render(const SynthRequest& request);

/// `render` written into `out`: its first `length` samples (all of it when shorter), every
/// one of them written (zeros without frames).
void render_into(const SynthRequest& request, std::span<float> out);

/// Adds cos(θ0 + ω·i + ½·dω·i²) × (a0 + da·i) to out[i] for i < out.size(), by recurrence.
void oscillator_bank(std::span<double> out, double theta0, double omega, double domega, double a0,
                     double da);

}  // namespace zandrel_vocrest_render::harmonic::synth
