// The mel front end: log-mel rows of mono audio on a fixed 48 kHz grid, and the front-end
// network's six posteriors per front-end frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_analysis::frontend {

using zandrel_vocrest_math::Result;

namespace mel {

/// Front-end settings; every caller uses these values.
struct MelConfig {
    std::size_t window = 960;
    std::size_t hop = 240;
    std::size_t n_fft = 2048;
    std::size_t mel_bands = 64;
    std::size_t chunk_frames = 4096;   // frames per block of parallel work; 0: one block
    std::uint32_t sample_rate = 48000;
    float low_hz = 50.0f;
    float high_hz = 8000.0f;
    float floor = 1e-6f;
};

/// One triangular mel filter: the weights of the bins from `first_bin` on.
struct MelFilter {
    std::size_t first_bin = 0;
    std::vector<float> weights;
};

/// The filters and window of one configuration, built once; read-only afterwards, so one
/// extractor may serve several threads.
class MelExtractor {
public:
    explicit MelExtractor(const MelConfig& config);

    const MelConfig& config() const { return config_; }
    const std::vector<MelFilter>& filters() const { return filters_; }

    /// Log-mel rows (frame after frame) of audio at any rate; other rates are converted first.
    std::vector<float> log_mel_at_rate(std::span<const float> audio, std::uint32_t sample_rate) const;
    /// Log-mel rows of audio at the extractor's rate: len / hop + 1 frames.
    std::vector<float> log_mel(std::span<const float> audio) const;
    /// Fills the rows of the frames from `first_frame` on into `out` (whole rows).
    void mel_rows(std::span<const float> audio, std::size_t first_frame, std::span<float> out) const;

private:
    // `mel_rows` of a signal of `length` samples of which `piece` holds those from `origin` on:
    // every sample inside the signal that the frames read.
    void rows_of(std::span<const float> piece, std::size_t origin, std::size_t length, std::size_t first_frame,
                 std::span<float> out) const;

    MelConfig config_;
    std::vector<float> window_;
    std::vector<MelFilter> filters_;
};

}  // namespace mel

using mel::MelConfig;
using mel::MelExtractor;

/// One front-end run: `mel` holds `mel_bands` values per frame, `posteriors` six per frame.
struct FrontendOutput {
    std::vector<float> mel;
    std::vector<std::array<float, 6>> posteriors;
    double hop_seconds = 0.005;
};

/// The extractor and a loaded front-end network.
class FrontEnd {
public:
    /// With the built-in network; fails with its load error text.
    static Result<FrontEnd> create(const MelConfig& config);
    /// With a network read from a model file; fails with the loader's error text.
    static Result<FrontEnd> with_model_file(const MelConfig& config, const std::string& path);

    Result<FrontendOutput> run(std::span<const float> audio, std::uint32_t sample_rate) const;
    std::vector<float> mel_only(std::span<const float> audio, std::uint32_t sample_rate) const;

    FrontEnd(FrontEnd&&) noexcept;
    FrontEnd& operator=(FrontEnd&&) noexcept;
    ~FrontEnd();

private:
    struct Network;
    FrontEnd(const MelConfig& config, std::unique_ptr<Network> network);
    MelExtractor extractor_;
    std::unique_ptr<Network> network_;
};

}  // namespace zandrel_vocrest_analysis::frontend
