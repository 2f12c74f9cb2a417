// A source's frame-wise analysis: pitch, voicing, level and spectral features per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/channel_samples.h"

namespace zandrel_vocrest_model {

/// Rows of one width held in one block: row i is values [i × width, (i + 1) × width). A long
/// take has hundreds of thousands of frames, and a list of its own per row would cost an
/// allocation and its bookkeeping per frame for a dozen values.
class FrameRows {
public:
    FrameRows() = default;
    /// `rows` rows of `width` values, each `value`.
    FrameRows(std::size_t rows, std::size_t width, float value = 0.0f)
        : values_(rows * width, value), width_(width), rows_(rows) {}

    /// `rows` rows of `width` zeros that, once they are long, live in a file mapping of which
    /// only what was lately written or read stays resident, as decoded audio does
    /// (`ChannelSamples::allow_mapping`): the rows of a long take that are written once and
    /// read once, much later, by one stage. Copies keep the mark.
    static FrameRows mappable(std::size_t rows, std::size_t width) {
        FrameRows out;
        out.values_.allow_mapping();
        out.values_.resize(rows * width, 0.0f);
        out.width_ = width;
        out.rows_ = rows;
        return out;
    }
    /// Whether the rows live in a file mapping (else on the heap).
    bool is_mapped() const { return values_.is_mapped(); }

    std::size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    /// Values per row (0 while there is no row).
    std::size_t width() const { return width_; }

    std::span<float> operator[](std::size_t row) { return {values_.data() + row * width_, width_}; }
    std::span<const float> operator[](std::size_t row) const { return {values_.data() + row * width_, width_}; }
    std::span<const float> front() const { return (*this)[0]; }

    /// Adds a row; the first row sets the width, a later row of another width is cut or
    /// padded with zeros to it.
    void push_back(std::span<const float> row) {
        if (rows_ == 0) width_ = row.size();
        const std::size_t kept = row.size() < width_ ? row.size() : width_;
        values_.insert(values_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(kept));
        values_.resize(values_.size() + (width_ - kept), 0.0f);
        ++rows_;
    }
    void push_back(std::initializer_list<float> row) { push_back(std::span<const float>(row.begin(), row.size())); }

    void clear() {
        values_.clear();
        width_ = 0;
        rows_ = 0;
    }

    /// Same rows with the same stored values, a NaN the same as a NaN (no rows is no rows,
    /// whatever the width).
    friend bool operator==(const FrameRows& a, const FrameRows& b) {
        return a.rows_ == b.rows_ &&
               (a.rows_ == 0 || (a.width_ == b.width_ && zandrel_vocrest_math::numeric::same_values(a.values_, b.values_)));
    }

private:
    ChannelSamples values_;
    std::size_t width_ = 0;
    std::size_t rows_ = 0;
};

/// The frame arrays that the detection pipeline computes for a source. Frame i starts at
/// source sample i × `hop`, that is at i × `hop` / `sample_rate` seconds. All lists of a fresh
/// detection have one length; only the first six lists, `hop` and `sample_rate` are kept by the
/// detection encoding, so the other four are empty on any analysis loaded from a file.
/// Copying copies every list.
struct Frames {
    std::vector<float> f0_hz;             // Hz; NaN where the tracker found the frame unvoiced
    std::vector<float> confidence;        // voicing confidence of the pitch tracker
    std::vector<float> rms;               // linear RMS level of the frame's samples
    std::vector<float> flatness;          // spectral flatness
    std::vector<float> high_band_share;   // share of power at and above the high-band edge
    std::vector<float> flux;              // spectral flux over the previous frame
    std::vector<float> band_flux;         // flux over the flux band only (not stored in files)
    std::vector<float> zero_crossing_rate;          // sign changes per sample (not stored)
    FrameRows mfcc;                                 // cepstral coefficients, a row per frame (not stored)
    std::vector<std::pair<float, float>> envelope_peaks;   // two lowest envelope peaks (not stored)
    std::uint32_t hop = 0;           // samples between frame starts
    std::uint32_t sample_rate = 0;   // Hz

    /// The number of frames (the length of `f0_hz`).
    std::size_t size() const { return f0_hz.size(); }
    /// Start of frame `index` in seconds; 0 when the sample rate is 0.
    double frame_seconds(std::size_t index) const {
        return sample_rate == 0 ? 0.0
                                : static_cast<double>(index) * static_cast<double>(hop) /
                                      static_cast<double>(sample_rate);
    }
    /// First source sample of frame `index`.
    std::int64_t frame_sample(std::size_t index) const {
        return static_cast<std::int64_t>(index) * static_cast<std::int64_t>(hop);
    }

    /// The same stored values in every list, a NaN the same as a NaN (an unvoiced frame equals
    /// the same frame of a copy); every field is compared.
    friend bool operator==(const Frames& a, const Frames& b) {
        using zandrel_vocrest_math::numeric::same_value;
        using zandrel_vocrest_math::numeric::same_values;
        const auto same_pairs = [](const std::vector<std::pair<float, float>>& x,
                                   const std::vector<std::pair<float, float>>& y) {
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!same_value(x[i].first, y[i].first) || !same_value(x[i].second, y[i].second)) return false;
            return true;
        };
        return same_values(a.f0_hz, b.f0_hz) && same_values(a.confidence, b.confidence) && same_values(a.rms, b.rms) &&
               same_values(a.flatness, b.flatness) && same_values(a.high_band_share, b.high_band_share) &&
               same_values(a.flux, b.flux) && same_values(a.band_flux, b.band_flux) &&
               same_values(a.zero_crossing_rate, b.zero_crossing_rate) && a.mfcc == b.mfcc &&
               same_pairs(a.envelope_peaks, b.envelope_peaks) && a.hop == b.hop && a.sample_rate == b.sample_rate;
    }
};

}  // namespace zandrel_vocrest_model
