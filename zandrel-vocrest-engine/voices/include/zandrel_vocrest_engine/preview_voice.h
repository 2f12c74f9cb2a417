// Chord and scale preview: the request area the editor writes and the audio-thread sine voice
// that plays a chord at once or a scale one tone after another with short linear ramps.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace zandrel_vocrest_engine {

/// The most tones one preview plays.
inline constexpr std::size_t preview_tones = 64;

/// The preview request area (one per instance). Values are relaxed atomics; `requests` is
/// raised last (release), so the voice takes a complete request at its next check.
struct PreviewShared {
    std::array<std::atomic<float>, preview_tones> frequencies{};
    float note_ms = 250.0f;
    float fade_ms = 10.0f;
    float level = 0.2f;
    float chord_ms = 900.0f;
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> requests{0};
    std::atomic<bool> together{false};

    /// A scale: the first min(n, 64) frequencies played one after another.
    void request(std::span<const double> frequencies);
    /// A chord: the same frequencies played together.
    void request_together(std::span<const double> frequencies);

private:
    void store(std::span<const double> frequencies, bool chord);
};

/// The audio-thread preview player; keeps its phases in place.
class PreviewVoice {
public:
    /// One output sample (added to every output channel). Never locks, never allocates.
    float next_sample(const PreviewShared& shared, float sample_rate);
    bool playing() const { return playing_; }

private:
    std::array<double, preview_tones> phases_{};
    std::array<float, preview_tones> frequencies_{};
    std::uint64_t seen_requests_ = 0;
    std::uint64_t index_ = 0;
    std::uint64_t count_ = 0;
    double phase_ = 0.0;
    std::uint32_t elapsed_ = 0;
    bool playing_ = false;
    bool together_ = false;
};

}  // namespace zandrel_vocrest_engine
