// Analysis marks of the pitch-synchronous engines: one mark per period where the source is
// voiced and a regular grid where it is not, placed by local period, by glottal epoch or by
// best waveform match, plus the epoch search that region crossfades use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/source_view.h"

namespace zandrel_vocrest_render::psola {

/// One analysis mark: its source position and period in samples, and whether the source was
/// voiced there (for an unvoiced mark the period is the unvoiced step).
struct PitchMark {
    double position = 0.0;
    double period = 0.0;
    bool voiced = false;

    friend bool operator==(const PitchMark&, const PitchMark&) = default;
};

/// A zero-phase low-passed excerpt of the source in which glottal epochs are the minima.
struct EpochSignal {
    std::vector<float> samples;
    std::size_t offset = 0;  // source index of samples[0]
};

// Every placement walks pos from `start` while pos < `end`: where the view reports no period it
// appends an unvoiced mark and steps by `unvoiced_hop_seconds` × rate; the voiced step is the
// placement's own. Each step advances by at least one sample, whatever the settings, so that a
// zero hop or a search share of 1 or more cannot stall the walk. Marks are in increasing
// position. All allocate their result; none fails (start >= end gives an empty list).

/// Marks one local period apart (`stepped`).
std::vector<PitchMark> analysis_marks(const SourceView& view, const PsolaConfig& config,
                                      double start, double end);

/// Marks on the minima of the signal low-passed at `epoch_lowpass_hz` (`epoch`).
std::vector<PitchMark> epoch_marks(const SourceView& view, std::span<const float> samples,
                                   const PsolaConfig& config, double start, double end);

/// Marks one best-matching lag apart, searched within ±`match_search_share` of the period
/// (`matched`).
std::vector<PitchMark> matched_marks(const SourceView& view, std::span<const float> samples,
                                     const PsolaConfig& config, double start, double end);

/// The marks of the placement that `config.marks` selects.
std::vector<PitchMark> place_marks(const SourceView& view, std::span<const float> samples,
                                   const PsolaConfig& config, double start, double end);

/// The positions of the voiced marks of the placement that `config.marks` selects, in order.
std::vector<double> voiced_mark_positions(const SourceView& view, std::span<const float> samples,
                                          const PsolaConfig& config, double start, double end);

/// samples[max(floor(start), 0) .. ceil(end)) (clamped to the samples) low-passed without phase
/// shift at `cutoff_hz`; empty when the start lies at or beyond the last sample.
EpochSignal epoch_signal(std::span<const float> samples, double start, double end,
                         double sample_rate, double cutoff_hz);

/// The epoch strictly inside the source window [from, to]: the position of the smallest value
/// there (first on ties, NaN never wins), or nothing when it lies on the window's edge or the
/// window holds two samples or fewer.
std::optional<double> epoch_in(const EpochSignal& signal, double from, double to);

/// The similarity of mark `candidate` to the last used mark `last`: the normalised correlation
/// of one period of `samples` at each (the mark after `last` when the two are equal); -infinity
/// when the scored mark is missing or unvoiced.
double similar_mark(std::span<const PitchMark> marks, std::span<const float> samples,
                    std::size_t last, std::size_t candidate);

/// The sums Σxy, Σx², Σy² of two runs of `n` samples, in doubles. Four interleaved partial
/// sums keep the additions from waiting on each other; the order is fixed, so the result is
/// the same on every call.
struct CorrelationSums {
    double xy = 0.0, xx = 0.0, yy = 0.0;
};
CorrelationSums correlation_sums(const float* x, const float* y, std::int64_t n);
/// Σxy alone, summed the same way.
double dot_sum(const float* x, const float* y, std::int64_t n);
/// `dot_sum(x, y + j, n)` into out[j] for every j: the sums of several lags made together.
void dot_sums(const float* x, const float* y, std::int64_t n, std::span<double> out);

/// `dot_sum(x, y + l, n)` for the lags l up to `last`, asked for in rising order: made four lags
/// at a time, which keeps more sums going at once than one lag's four.
class LagDots {
public:
    LagDots(const float* x, const float* y, std::int64_t n, std::int64_t last) : x_(x), y_(y), n_(n), last_(last) {}
    double at(std::int64_t l) {
        if (l < from_ || l >= from_ + count_) {
            from_ = l;
            count_ = last_ - l + 1 < 4 ? last_ - l + 1 : 4;
            dot_sums(x_, y_ + l, n_, std::span<double>(sums_, static_cast<std::size_t>(count_)));
        }
        return sums_[l - from_];
    }

private:
    const float* x_;
    const float* y_;
    std::int64_t n_, last_;
    std::int64_t from_ = 0, count_ = 0;
    double sums_[4] = {};
};

/// Σxy / sqrt(Σx² · Σy²) of samples[a .. a + n) and samples[b .. b + n), summed in doubles;
/// 0 when a or b is negative, n is 0, a segment runs past the samples or an energy is not
/// positive.
double segment_correlation(std::span<const float> samples, std::int64_t a, std::int64_t b,
                           std::int64_t n);

}  // namespace zandrel_vocrest_render::psola
