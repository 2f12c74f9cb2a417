// The learned sibilant classifier: five tree ensembles over 37 values per analysis frame give
// a sibilant probability, span-start and span-end scores and edge offsets; probable runs
// become spans, spans inside notes away from their edges are dropped, and edges move to the
// best nearby start or end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/sibilant.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_analysis::sibilant_classifier {

using sibilant::EdgeCurve;
using sibilant::Frames;
using sibilant::Note;
using sibilant::SampleSpan;
using sibilant::Seconds;
using sibilant::SibilantConfig;
using zandrel_vocrest_math::Result;

inline constexpr std::size_t row_width = 37;
using Row = std::array<float, row_width>;

struct FrameScores {
    std::vector<float> probability;
    std::vector<float> start;
    std::vector<float> end;
    std::vector<float> start_offset;
    std::vector<float> end_offset;
};

/// Replaces `spans` by the classifier's spans and assigns them to the notes; the front end's
/// error text, with nothing changed, when it cannot run.
Result<void> apply_classifier(std::vector<Note>& notes, std::vector<SampleSpan>& spans, const Frames& frames,
                              std::span<const float> audio, std::uint32_t sample_rate, const SibilantConfig& config);
Result<std::vector<Seconds>> classify_spans(const Frames& frames, std::span<const float> audio,
                                            std::uint32_t sample_rate, std::span<const Seconds> note_spans,
                                            const SibilantConfig& config);
Result<std::vector<Row>> phrase_features(const Frames& frames, std::span<const float> audio, std::uint32_t sample_rate,
                                         const SibilantConfig& config);
std::vector<Row> classifier_features(const Frames& frames, const EdgeCurve& curve,
                                     std::span<const std::array<float, 6>> posteriors, const SibilantConfig& config,
                                     double frontend_hop_seconds);
FrameScores frame_scores_with(std::span<const Row> rows, const ClassifierModels& models, bool parallel);
FrameScores frame_scores(std::span<const Row> rows, const ClassifierModels& models);
std::vector<Seconds> spans_from_probability(std::span<const float> probability, const ClassifierConfig& config,
                                            double frame_seconds);
std::vector<Seconds> constraint_b(std::span<const Seconds> spans, std::span<const Seconds> note_spans,
                                  const ClassifierConfig& config);
std::vector<Seconds> refine_edges(std::span<const Seconds> spans, const FrameScores& scores,
                                  const ClassifierConfig& config, double frame_seconds);
double move_edge(std::span<const float> scores, std::span<const float> offsets, double time, double frame_seconds,
                 double search, float min_score);

}  // namespace zandrel_vocrest_analysis::sibilant_classifier
