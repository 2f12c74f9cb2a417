// The boundary and sibilant stages around segmentation: the settings sections read into their
// records, the boundary network pre-pass and the scores segmentation reads, the v4 note-end
// refinement, and the sibilant refinement (learned classifier, else the edge rule).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_analysis/sibilant_config.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::note_stages {

/// What the run prepared before segmentation. `working` is the configuration segmentation
/// reads (none: the caller's, unchanged).
struct Prepared {
    std::optional<DetectConfig> working;
    std::optional<boundary::BoundaryConfig> boundary;   // none when the section does not read
    std::optional<sibilant::SibilantConfig> sibilant;   // none when the section does not read
    std::shared_ptr<const frontend::FrontendOutput> frontend;
    std::shared_ptr<const boundary::V4Post> v4_post;
};

/// What the preparation makes before the algorithm is known: the two sections read (a section
/// that does not read leaves its warning), the network pre-pass, and the scores segmentation
/// reads, made when `melodic` (the algorithm, or one it may turn out to be, segments
/// melodically). It reads only the settings, the frames and the samples.
struct Scores {
    std::optional<boundary::BoundaryConfig> boundary;
    std::optional<sibilant::SibilantConfig> sibilant;
    std::shared_ptr<const frontend::FrontendOutput> frontend;
    std::shared_ptr<const boundary::V4Post> v4_post;
    std::vector<std::string> warnings;
    std::shared_ptr<const std::vector<float>> boundary_scores;   // none: not made
    std::shared_ptr<const std::vector<float>> sibilant_scores;   // none: not made
};

/// Whether notes of `algorithm` are cut melodically, reading the boundary and sibilant scores.
bool segments_melodically(zandrel_vocrest_model::Algorithm algorithm);

/// The first half of `prepare`, for any algorithm that segments melodically when `melodic`.
Scores score(const DetectConfig& config, const zandrel_vocrest_model::Frames& frames, std::span<const float> samples,
             std::uint32_t sample_rate, bool melodic);

/// The second half of `prepare`: the preparation for `algorithm` from what `score` made (its
/// scores are dropped where the algorithm reads none), its warnings added to `warnings`.
/// `score` must have been asked for melodic scores when the algorithm segments melodically.
Prepared prepared_for(const DetectConfig& config, Scores scored, const zandrel_vocrest_model::Frames& frames,
                      zandrel_vocrest_model::Algorithm algorithm, std::vector<std::string>& warnings);

/// Reads the two sections, runs the network pre-pass when the scorer asks for a network, and
/// fills the per-frame boundary (and, in learned mode, sibilant) scores that segmentation
/// reads. A section that does not read adds a warning: bad boundary settings cut by pitch
/// lanes, bad sibilant settings leave the spans of segmentation unrefined.
Prepared prepare(const DetectConfig& config, const zandrel_vocrest_model::Frames& frames,
                 std::span<const float> samples, std::uint32_t sample_rate, zandrel_vocrest_model::Algorithm algorithm,
                 std::vector<std::string>& warnings);

/// After segmentation: the v4 note-end refinement when the pre-pass kept its outputs.
void refine_notes(const Prepared& prepared, std::vector<zandrel_vocrest_model::Note>& notes,
                  std::uint32_t sample_rate);

/// The sibilant stage: off (every list emptied) without sibilant handling; nothing in learned
/// mode; else the learned classifier, or the edge rule when the classifier is off or cannot
/// run, then the start-at-end rule.
void sibilants(const Prepared& prepared, const DetectConfig& config, bool sibilant_handling,
               const zandrel_vocrest_model::Frames& frames, std::span<const float> samples,
               std::uint32_t sample_rate, std::vector<zandrel_vocrest_model::Note>& notes,
               std::vector<zandrel_vocrest_model::SampleSpan>& spans);

}  // namespace zandrel_vocrest_analysis::note_stages
