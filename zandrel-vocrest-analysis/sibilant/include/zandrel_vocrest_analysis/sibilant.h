// Sibilant detection on the stored frame analysis (15 features and a probability per frame),
// and the edge rule that refines the spans of segmentation from a short-window spectrum and
// gives each note the spans inside it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zandrel_vocrest_analysis/sibilant_config.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_analysis::sibilant {

using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

inline constexpr std::size_t feature_count = 15;
using FeatureRow = std::array<float, feature_count>;

/// A span in seconds.
struct Seconds {
    double start = 0.0;
    double end = 0.0;
    friend bool operator==(const Seconds&, const Seconds&) = default;
};

/// The edge curve: high-band share (4-10 kHz over 0-12 kHz) and high-band level in dB per
/// edge frame, frame k centred on sample k × hop.
struct EdgeCurve {
    std::vector<float> share;
    std::vector<float> level_db;
};

std::vector<FeatureRow> features(const Frames& frames, const SibilantConfig& config);
std::vector<float> scores(const Frames& frames, const SibilantConfig& config);

EdgeCurve edge_curve(std::span<const float> audio, std::uint32_t sample_rate, const SibilantConfig& config);
std::vector<Seconds> refine_spans(std::span<const Seconds> spans, const EdgeCurve& curve, const SibilantConfig& config);
std::vector<Seconds> join_touching(std::vector<Seconds> spans);

/// The rule path: refines `spans` in place and assigns them to the notes; nothing when
/// `edge_refine` is off.
void apply_edge_rule(std::vector<Note>& notes, std::vector<SampleSpan>& spans, std::span<const float> audio,
                     std::uint32_t sample_rate, const SibilantConfig& config);

/// Every note's sibilant list becomes the spans overlapping it, clipped to it.
void assign_spans_to_notes(std::vector<Note>& notes, std::span<const SampleSpan> spans);

/// A plausible note starting at most `start_at_end_s` after a sibilant's end starts there; a
/// previous note reaching over that point ends there.
void start_notes_at_sibilant_ends(std::vector<Note>& notes, std::span<const SampleSpan> spans,
                                  std::uint32_t sample_rate, const SibilantConfig& config);

/// Removes every note without pitch (plausibility not above 0) that is at least `breath_min_s`
/// long and holds no sibilant span: such a note was cut from frames that looked like a
/// sibilant, and the refinement found none there, so it holds a breath or room noise. Shorter
/// unvoiced notes (consonant bursts) stay.
void drop_breath_notes(std::vector<Note>& notes, std::uint32_t sample_rate, const SibilantConfig& config);

/// Seconds to samples, rounded half away from zero, saturating, never reversed.
SampleSpan to_samples(const Seconds& s, std::uint32_t sample_rate);

}  // namespace zandrel_vocrest_analysis::sibilant
