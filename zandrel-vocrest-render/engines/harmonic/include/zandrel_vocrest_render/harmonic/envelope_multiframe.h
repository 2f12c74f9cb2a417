// Multi-frame note envelopes: frames grouped into note ranges, envelope curves fitted at
// knots from the harmonics of all nearby frames, and each frame given a blend of the two
// curves around it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"

namespace zandrel_vocrest_render::harmonic::envelope_multiframe {

/// A half-open range [start, end) of indices into a frame list.
struct NoteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const NoteRange&, const NoteRange&) = default;
};

/// A fitted curve and the source position (the knot frame's centre) it belongs to.
struct NoteCurve {
    std::shared_ptr<const EnvelopeCurve> curve;
    double time = 0.0;
};

/// One harmonic taken into a fit: frequency, level (dB), weight and the member frame's number.
struct SplatPoint {
    double frequency = 0.0;
    double level = 0.0;
    double weight = 0.0;
    std::size_t member = 0;
};

/// The ranges of frames that belong together: a gap of more than `max_frame_gap_hops` hops
/// or a pitch step of more than `multi_frame_break_cents` starts a new one.
std::vector<NoteRange> note_ranges(std::span<const HarmonicFrame> frames, const HarmonicConfig& cfg,
                                   double rate);

/// Fits and installs multi-frame envelopes in every frame (frames change in place).
void apply(std::span<HarmonicFrame> frames, const HarmonicConfig& cfg, double rate);

/// The curves of one note range, in time order.
std::vector<NoteCurve> fit_range(std::span<const HarmonicFrame> frames, std::size_t start,
                                 std::size_t end, const HarmonicConfig& cfg, double rate);

/// The curves of all note ranges, range after range.
std::vector<NoteCurve> fit_note_curves(std::span<const HarmonicFrame> frames,
                                       const HarmonicConfig& cfg, double rate);

/// The weighted target level (dB) on a grid of `points` points `bin_hz` apart; −200
/// everywhere without data, empty grid points filled from their filled neighbours.
std::vector<double> splat_target(std::span<const SplatPoint> points, std::span<const double> offsets,
                                 double bin_hz, std::size_t points_count);

/// Installs a blend: envelope levels re-read from it, masked amplitudes re-levelled.
void set_envelope(HarmonicFrame& frame, std::shared_ptr<const EnvelopeBlend> blend);

/// Hands the envelopes of `source_frames` to the matching frames of `frames` when the two
/// lists line up frame by frame (equal centre and f0); false and no change otherwise.
bool transfer(std::span<HarmonicFrame> frames, std::span<const HarmonicFrame> source_frames);

}  // namespace zandrel_vocrest_render::harmonic::envelope_multiframe
