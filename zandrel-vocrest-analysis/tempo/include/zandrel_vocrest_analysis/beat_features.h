// Frame-wise onset features of a mono signal for beat tracking: a whitened multi-band
// spectral flux, the flux of the low bands and a 12-bin chroma per frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::beat_features {

/// Settings of the onset features (the `features` member of the tempo settings).
struct BeatFeatureConfig {
    double hop_seconds = 0.0058;        // frame hop, rounded to whole samples (at least 1)
    double window_seconds = 0.0464;     // analysis window; the transform is the next power of two
    std::size_t bands = 40;             // mel bands
    double min_hz = 30.0;               // lower edge of the lowest band
    double max_hz = 10000.0;            // centre of the highest band (at most Nyquist - 1 Hz)
    double compression = 100.0;         // c of ln(1 + c x)
    std::size_t max_filter_bands = 2;   // reach of the maximum filter across bands in the flux
    double whiten_seconds = 1.0;        // half width of the whitening window
    double whiten_exponent = 1.0;       // exponent of the whitening divisor; 0 = no whitening
    double whiten_floor = 0.2;          // lowest local mean, as a share of the overall mean
    double low_band_hz = 200.0;         // bands centred at or below this form the low-band curve
    double chroma_min_hz = 65.0;
    double chroma_max_hz = 2000.0;

    friend bool operator==(const BeatFeatureConfig&, const BeatFeatureConfig&) = default;
};

/// The onset features of a signal: frame k is centred on sample k × hop. `low` and `chroma`
/// are empty in the form built from a stored frame analysis.
struct TrackInput {
    std::vector<double> onset;                    // whitened multi-band flux per frame
    std::vector<double> low;                      // unwhitened flux of the low bands per frame
    std::vector<std::array<float, 12>> chroma;    // power per pitch class (0 = C) per frame
    double frame_rate = 0.0;                      // frames per second
    std::size_t hop = 1;                          // samples per frame
};

/// Frame sizes derived from the settings at one sample rate.
struct FrameGeometry {
    std::size_t hop = 1;         // samples per frame
    std::size_t window = 0;      // window length in whole samples
    std::size_t fft_size = 1;    // smallest power of two at or above the window
};

/// The hop, window and transform size `beat_features` uses.
FrameGeometry frame_geometry(std::uint32_t sample_rate, const BeatFeatureConfig& config);

/// The onset features of a mono signal. Frames run on the compute pool in pieces of at least
/// 32; the result does not depend on the thread count. Any thread.
TrackInput beat_features(std::span<const float> samples, std::uint32_t sample_rate, const BeatFeatureConfig& config);

}  // namespace zandrel_vocrest_analysis::beat_features

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::beat_features::BeatFeatureConfig> {
    using T = zandrel_vocrest_analysis::beat_features::BeatFeatureConfig;
    static constexpr std::string_view name = "BeatFeatureConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("hop_seconds", &T::hop_seconds), field("window_seconds", &T::window_seconds),
        field("bands", &T::bands).usize(), field("min_hz", &T::min_hz), field("max_hz", &T::max_hz),
        field("compression", &T::compression), field("max_filter_bands", &T::max_filter_bands).usize(),
        field("whiten_seconds", &T::whiten_seconds), field("whiten_exponent", &T::whiten_exponent),
        field("whiten_floor", &T::whiten_floor), field("low_band_hz", &T::low_band_hz),
        field("chroma_min_hz", &T::chroma_min_hz), field("chroma_max_hz", &T::chroma_max_hz));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::beat_features::BeatFeatureConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::beat_features::BeatFeatureConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::beat_features::BeatFeatureConfig>;
