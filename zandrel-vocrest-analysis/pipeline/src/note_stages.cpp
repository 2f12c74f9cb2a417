/*
 * Prepares and finishes the note stages around segmentation. score does the heavy work from
 * settings, frames and samples alone, so it can run on another thread, and returns its results and
 * warnings in one Scores value. prepared_for then moves these into a Prepared for the algorithm
 * that was chosen, with a changed copy of the settings where segmentation needs one; prepare does
 * both steps in a row. After segmentation, refine_notes has to come before sibilants, which edits
 * the notes and the span list together.
 */
#include "note_stages.h"

#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/boundary_v3.h"
#include "zandrel_vocrest_analysis/boundary_v4.h"
#include "zandrel_vocrest_analysis/sibilant.h"
#include "zandrel_vocrest_analysis/sibilant_classifier.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/contract.h"

namespace zandrel_vocrest_analysis::note_stages {

namespace json = zandrel_vocrest_json;
using boundary::BoundaryConfig;
using boundary::BoundaryScorer;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Frames;

namespace {

/// The boundary network pre-pass. The front end runs once and is kept for the sibilant
/// classifier; the configured network's scores (and the v4 extra outputs) are attached only
/// when the network ran: without a network no scores are attached, so scoring falls back to
/// the trees of the configuration's model instead of scores that would never cut a note.
void network_prepass(BoundaryConfig& b, Scores& out, const Frames& frames, std::span<const float> samples,
                     std::uint32_t rate) {
    // This comes before the check for the network, so the front-end output is kept for the
    // sibilant classifier even when no boundary network can run. If it fails, out.frontend stays
    // null and the inputs are built from the samples instead.
    if (b.share_frontend) {
        if (auto front = frontend::FrontEnd::create(frontend::MelConfig{}))
            if (auto run = front->run(samples, rate))
                out.frontend = std::make_shared<const frontend::FrontendOutput>(std::move(*run));
    }
    const bool v4 = b.scorer == BoundaryScorer::sequence_v4;
    if (!(v4 ? boundary_v4::network_available() : boundary_v3::network_available())) return;
    std::optional<boundary_v3::V3Inputs> in;
    if (out.frontend) {
        in = boundary_v3::inputs_from_frontend(*out.frontend, frames, b);
    } else if (auto built = boundary_v3::inputs(samples, rate, frames, b)) {
        in = std::move(*built);
    }
    if (!in) return;
    if (v4) {
        auto outputs = boundary_v4::run_network(*in);
        if (!outputs) return;
        auto decoded = boundary_v4::decode_outputs(outputs, frames, b);
        b.network_scores = std::make_shared<const std::vector<float>>(std::move(decoded.scores));
        // The extra outputs are optional; without them refine_notes leaves the notes unchanged.
        if (decoded.post) out.v4_post = std::make_shared<const boundary::V4Post>(std::move(*decoded.post));
    } else if (auto scored = boundary_v3::network_scores(*in, frames, b)) {
        b.network_scores = std::make_shared<const std::vector<float>>(std::move(*scored));
    }
}

}  // namespace

bool segments_melodically(Algorithm a) { return a != Algorithm::universal && a != Algorithm::percussive; }

// Settings that cannot be read do not fail the run: their record stays empty, a warning is added,
// and the later steps do without it. `melodic` may be true before the algorithm is known, in which
// case prepared_for drops scores that the final choice does not use.
Scores score(const DetectConfig& config, const Frames& frames, std::span<const float> samples,
             std::uint32_t sample_rate, bool melodic) {
    Scores out;
    const auto& seg = config.segment;
    if (auto read = json::from_value<BoundaryConfig>(seg.boundary)) {
        out.boundary = std::move(*read);
    } else {
        out.warnings.push_back("boundary settings: " + read.error().message + "; notes are cut by pitch lanes");
    }
    if (auto read = json::from_value<sibilant::SibilantConfig>(seg.sibilant)) {
        out.sibilant = std::move(*read);
    } else {
        out.warnings.push_back("sibilant settings: " + read.error().message + "; sibilant spans are not refined");
    }
    if (out.boundary) {
        BoundaryConfig& b = *out.boundary;
        // The pre-pass must run before the scoring below, because it attaches the network scores
        // to the same record that boundary::scores is given.
        if (b.scorer == BoundaryScorer::sequence_v3 || b.scorer == BoundaryScorer::sequence_v4)
            network_prepass(b, out, frames, samples, sample_rate);
        if (seg.boundaries == segment::BoundaryMode::scored && melodic && frames.size() > 0)
            out.boundary_scores = std::make_shared<const std::vector<float>>(boundary::scores(frames, b));
    }
    if (out.sibilant && seg.sibilants == segment::SibilantMode::learned && melodic)
        out.sibilant_scores = std::make_shared<const std::vector<float>>(sibilant::scores(frames, *out.sibilant));
    return out;
}

// Takes the scores by value and moves them out, so large arrays are handed on and not copied.
// `working` is filled only when segmentation needs settings that differ from `config`; while it is
// empty the caller goes on using `config`.
Prepared prepared_for(const DetectConfig& config, Scores scored, const Frames& frames, Algorithm algorithm,
                      std::vector<std::string>& warnings) {
    Prepared out;
    out.boundary = std::move(scored.boundary);
    out.sibilant = std::move(scored.sibilant);
    out.frontend = std::move(scored.frontend);
    out.v4_post = std::move(scored.v4_post);
    for (auto& warning : scored.warnings) warnings.push_back(std::move(warning));
    const auto& seg = config.segment;
    const bool melodic = segments_melodically(algorithm);
    if (!out.boundary) {
        if (seg.boundaries == segment::BoundaryMode::scored) {
            // Scored cutting needs the boundary record that could not be read, so a copy of the
            // settings switches to pitch lanes, as the warning from score says.
            out.working.emplace(config);
            out.working->segment.boundaries = segment::BoundaryMode::lanes;
        }
    } else if (seg.boundaries == segment::BoundaryMode::scored && melodic && frames.size() > 0) {
        // The condition above has to match the one in score. Scores made with `melodic` false and
        // then prepared for a melodic algorithm would arrive here as null.
        ZANDREL_VOCREST_ASSERT(scored.boundary_scores != nullptr, "boundary scores made for another algorithm");
        out.working.emplace(config);
        // Segmentation reads the threshold and gap from the section: give it the record whole.
        out.working->segment.boundary = json::to_value(*out.boundary);
        out.working->segment.precomputed_scores = std::move(scored.boundary_scores);
    }
    if (out.sibilant && seg.sibilants == segment::SibilantMode::learned && melodic) {
        ZANDREL_VOCREST_ASSERT(scored.sibilant_scores != nullptr, "sibilant scores made for another algorithm");
        // A copy made for the boundary scores is kept, since making it anew would lose them.
        if (!out.working) out.working.emplace(config);
        out.working->segment.precomputed_sibilant_scores = std::move(scored.sibilant_scores);
    }
    return out;
}

// The algorithm is already known here, so score makes just the scores that prepared_for will ask
// for.
Prepared prepare(const DetectConfig& config, const Frames& frames, std::span<const float> samples,
                 std::uint32_t sample_rate, Algorithm algorithm, std::vector<std::string>& warnings) {
    return prepared_for(config, score(config, frames, samples, sample_rate, segments_melodically(algorithm)), frames,
                        algorithm, warnings);
}

void refine_notes(const Prepared& prepared, std::vector<zandrel_vocrest_model::Note>& notes, std::uint32_t sample_rate) {
    if (prepared.v4_post && prepared.boundary)
        boundary_v4::refine_notes(notes, *prepared.v4_post, sample_rate, prepared.boundary->v4);
}

// Works on each note's own sibilants and on the take's span list, which must agree: with handling
// switched off both are emptied.
void sibilants(const Prepared& prepared, const DetectConfig& config, bool sibilant_handling, const Frames& frames,
               std::span<const float> samples, std::uint32_t sample_rate,
               std::vector<zandrel_vocrest_model::Note>& notes, std::vector<zandrel_vocrest_model::SampleSpan>& spans) {
    if (!sibilant_handling) {
        for (auto& note : notes) note.analysed.sibilants.clear();
        spans.clear();
        return;
    }
    // In learned mode the spans already come from segmentation with the learned scores, so they
    // are left as they are, and so are they when the sibilant settings could not be read.
    if (config.segment.sibilants == segment::SibilantMode::learned || !prepared.sibilant) return;
    // A copy, because `prepared` is const and the front-end output has to be attached to the
    // settings; that output may be null.
    sibilant::SibilantConfig s = *prepared.sibilant;
    s.shared_frontend = prepared.frontend;
    // A classifier that cannot run (no front-end network) hands over to the edge rule.
    const bool classified =
        s.classifier && sibilant_classifier::apply_classifier(notes, spans, frames, samples, sample_rate, s).has_value();
    if (!classified) sibilant::apply_edge_rule(notes, spans, samples, sample_rate, s);
    // Unvoiced notes stand for sibilants: one left without any after refinement is dropped.
    sibilant::drop_breath_notes(notes, sample_rate, s);
    // This comes after the breath notes are dropped, so that only notes that remain have their
    // starts moved.
    if (!notes.empty()) sibilant::start_notes_at_sibilant_ends(notes, spans, sample_rate, s);
}

}  // namespace zandrel_vocrest_analysis::note_stages
