// One pitch-synchronous harmonic measurement of a source, and the shared multi-frame
// envelope curves that frames of one note may read their envelope from.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace zandrel_vocrest_render::harmonic {

/// A spectral envelope on an even frequency grid: point g stands at g × `bin_hz` Hz.
/// Immutable once built and shared between the frames that read it.
struct EnvelopeCurve {
    std::vector<double> levels;   // dB
    double bin_hz = 0.0;

    /// The level at `freq` Hz, linear between grid points and held at the ends.
    double at(double freq) const;
};

/// A frame's envelope as a blend of the two note curves around it.
struct EnvelopeBlend {
    std::shared_ptr<const EnvelopeCurve> from;
    std::shared_ptr<const EnvelopeCurve> to;
    double weight = 0.0;   // 0 reads `from`, 1 reads `to`

    /// from.at(freq) + (to.at(freq) − from.at(freq)) × weight, dB.
    double at(double freq) const;
};

/// One measurement at a pitch mark: per harmonic h + 1 (index h) its frequency, amplitude,
/// phase at the frame centre, masking and levels. The five per-harmonic lists and
/// `envelope_db` always have one length n ≥ 1. Owned by the frame list of one analysis.
struct HarmonicFrame {
    std::vector<double> freqs;        // Hz
    std::vector<double> amps;         // linear; masked harmonics hold the envelope level
    std::vector<double> phases;       // radians, at `centre`
    std::vector<bool> masked;         // the peak does not stand clear of the floor
    std::vector<double> envelope_db;  // spectral envelope at each harmonic
    std::vector<double> level_db;     // measured level before masked amplitudes are replaced
    double centre = 0.0;              // source sample position
    double f0 = 0.0;                  // Hz
    std::shared_ptr<const EnvelopeBlend> note_envelope;   // multi-frame envelope, or none
    std::uint64_t top = 0;            // harmonics up to the highest unmasked one; 0 if none
    double band_limit_hz = std::numeric_limits<double>::infinity();
    double shift_weight = 1.0;        // small-shift weight, set by the engine entry
    bool f0_outlier = false;          // set by the engine entry

    std::size_t harmonic_count() const { return amps.size(); }
};

}  // namespace zandrel_vocrest_render::harmonic
