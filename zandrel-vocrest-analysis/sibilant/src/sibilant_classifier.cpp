// The learned sibilant classifier: input rows, the five model passes, spans from the
// probability, the note-edge constraint and the edge refinement.
#include "zandrel_vocrest_analysis/sibilant_classifier.h"

#include <algorithm>
#include <cmath>

#include "tables/sibilant_tables.h"
#include "zandrel_vocrest_analysis/frame_map.h"
#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::sibilant_classifier {

namespace numeric = zandrel_vocrest_math::numeric;

ClassifierModels ClassifierModels::builtin() {
    using namespace classifier_models;
    // The braces fill the members by position, so this order must follow their declaration:
    // probability, start, end, start offset, end offset.
    return {BoundaryModel::from_table(CLF_PROB), BoundaryModel::from_table(CLF_START),
            BoundaryModel::from_table(CLF_END), BoundaryModel::from_table(CLF_OFFSTART),
            BoundaryModel::from_table(CLF_OFFEND)};
}

namespace {

/// The series read at time x with step h, linearly between its two neighbouring entries.
float read_at(std::span<const float> s, double x, double h) {
    // For x = 0.0125 and h = 0.005 the position is 2.5, so the result is the mean of entries 2 and
    // 3. Times before the start or past the end return the first or last entry, and an empty
    // series reads as 0.
    if (s.empty()) return 0.0f;
    const double top = static_cast<double>(s.size() - 1);
    double p = x / h;
    // NaN is replaced before the clamp, because it would pass through and make the conversion to
    // an index undefined. It arises from 0 / 0 when both time and step are zero.
    p = std::isnan(p) ? 0.0 : std::clamp(p, 0.0, top);
    const auto k = static_cast<std::size_t>(std::floor(p));
    const double f = p - static_cast<double>(k);
    return static_cast<float>((1.0 - f) * s[k] + f * s[std::min(k + 1, s.size() - 1)]);
}

double frame_seconds_of(const Frames& frames) {
    return frames.sample_rate == 0 ? 0.0 : static_cast<double>(frames.hop) / static_cast<double>(frames.sample_rate);
}

}  // namespace

// Brings three time grids together: analysis frames, the edge curve and the front end's
// posteriors. Each row is built at its frame's time t, and the other two series are read at t in
// seconds. Columns 0 to 36 are addressed by position in the models, so their order must not
// change.
std::vector<Row> classifier_features(const Frames& frames, const EdgeCurve& curve,
                                     std::span<const std::array<float, 6>> posteriors, const SibilantConfig& config,
                                     double frontend_hop) {
    const auto base = sibilant::features(frames, config);
    const std::size_t n = base.size();
    const ClassifierConfig& c = config.classifier_cfg;
    const double edge_hop = config.edge_hop_s;
    const std::size_t m = curve.level_db.size();
    const auto w = numeric::round_to<std::size_t>(c.level_window_s / edge_hop);
    std::vector<float> local(m);
    for (std::size_t k = 0; k < m; ++k) {
        // Comparing k with w first avoids unsigned wrap, and min(w, m) keeps the sum from
        // overflowing for a huge window. With k = 3, w = 5 and m = 20 the window is [0, 9).
        const std::size_t lo = k >= w ? k - w : 0, hi = std::min(m, k + std::min(w, m) + 1);
        // The level relative to the loudest frame nearby: 0 at a local peak, negative elsewhere.
        // This makes the column independent of recording gain.
        local[k] = curve.level_db[k] -
                   numeric::max_ignoring_nan(std::span<const float>(curve.level_db).subspan(lo, hi - lo));
    }
    std::vector<float> p1(posteriors.size());
    // Copies one posterior class into a flat series, since `read_at` interpolates over plain
    // floats.
    for (std::size_t k = 0; k < posteriors.size(); ++k) p1[k] = posteriors[k][1];
    const double step = frame_seconds_of(frames);
    const auto g = numeric::round_to<std::size_t>(c.dip_window_s * static_cast<double>(frames.sample_rate) /
                                                  static_cast<double>(std::max<std::uint32_t>(frames.hop, 1)));
    const auto& per = frames.confidence;
    const auto row_at = [&](std::size_t i) {
        Row r{};
        std::copy(base[i].begin(), base[i].end(), r.begin());
        const double t = static_cast<double>(i) * step;
        // The absolute value makes a rise and a fall of the same size look alike, so the column
        // marks change in either direction.
        r[15] = std::fabs(read_at(curve.level_db, t + c.change_half_s, edge_hop) -
                          read_at(curve.level_db, t - c.change_half_s, edge_hop));
        if (i < per.size()) {
            const std::size_t lo = i >= g ? i - g : 0, hi = std::min(per.size(), i + std::min(g, n) + 1);
            // How far confidence falls below its best value nearby. Frames without a confidence
            // value keep 0.
            r[16] = numeric::max_ignoring_nan(std::span<const float>(per).subspan(lo, hi - lo)) - per[i];
        }
        if (!posteriors.empty()) {
            // The full posterior set comes from the nearest front-end frame, while the four offset
            // columns below are interpolated. The index is capped because the analysis frames can
            // run past the last posterior. Without posteriors both groups stay 0.
            const auto k = std::min(numeric::round_to<std::size_t>(t / frontend_hop), posteriors.size() - 1);
            std::copy(posteriors[k].begin(), posteriors[k].end(), r.begin() + 17);
        }
        for (std::size_t k = 0; k < 4; ++k) r[23 + k] = read_at(p1, t + c.posterior_offsets_s[k], frontend_hop);
        for (std::size_t k = 0; k < 5; ++k) {
            r[27 + k] = read_at(curve.share, t + c.curve_offsets_s[k], edge_hop);
            r[32 + k] = read_at(local, t + c.curve_offsets_s[k], edge_hop);
        }
        return r;
    };
    return frame_map::map_frames(n, config.parallel_frames, row_at);
}

// Uses the posteriors already held in `config.shared_frontend` when there are some, and otherwise
// creates and runs a front end for this call. Either failure is returned to the caller with its
// message.
Result<std::vector<Row>> phrase_features(const Frames& frames, std::span<const float> audio, std::uint32_t sample_rate,
                                         const SibilantConfig& config) {
    // The front end first: without its network the pipeline hands over to the edge rule, which
    // computes the edge curve itself, so a curve computed before a failing front end is wasted.
    if (config.shared_frontend)
        return classifier_features(frames, sibilant::edge_curve(audio, sample_rate, config),
                                   config.shared_frontend->posteriors, config, config.shared_frontend->hop_seconds);
    auto front = frontend::FrontEnd::create(frontend::MelConfig{});
    if (!front) return zandrel_vocrest_math::fail(front.error().message);
    auto output = front->run(audio, sample_rate);
    if (!output) return zandrel_vocrest_math::fail(output.error().message);
    return classifier_features(frames, sibilant::edge_curve(audio, sample_rate, config), output->posteriors, config,
                               output->hop_seconds);
}

FrameScores frame_scores_with(std::span<const Row> rows, const ClassifierModels& models, bool parallel) {
    const auto pass = [&](const BoundaryModel& m) {
        // Compiled once per pass and then shared by all rows, which the lambda only reads.
        const boundary::CompiledModel model(m, row_width);
        return frame_map::map_frames(rows.size(), parallel, [&](std::size_t i) { return model.logit(rows[i]); });
    };
    FrameScores s;
    s.probability = pass(models.probability);
    // Only the probability goes through the logistic function. Start and end scores stay raw and
    // are compared with `edge_min_score`, and the offsets are regression values in seconds that
    // `move_edge` adds to a time.
    for (float& v : s.probability) v = 1.0f / (1.0f + std::exp(-v));
    s.start = pass(models.start);
    s.end = pass(models.end);
    s.start_offset = pass(models.start_offset);
    s.end_offset = pass(models.end_offset);
    return s;
}

FrameScores frame_scores(std::span<const Row> rows, const ClassifierModels& models) {
    return frame_scores_with(rows, models, false);
}

std::vector<Seconds> spans_from_probability(std::span<const float> probability, const ClassifierConfig& config,
                                            double frame_seconds) {
    const auto bridge = numeric::round_to<std::int64_t>(config.bridge_s / frame_seconds);
    const auto min_len = numeric::round_to<std::int64_t>(config.min_s / frame_seconds);
    struct Run {
        std::int64_t s, e;
    };
    std::vector<Run> runs;
    const auto n = static_cast<std::int64_t>(probability.size());
    for (std::int64_t i = 0; i < n;) {
        // The negated comparison makes a NaN probability count as below the threshold.
        if (!(probability[static_cast<std::size_t>(i)] >= config.threshold)) {
            ++i;
            continue;
        }
        std::int64_t e = i;
        while (e < n && probability[static_cast<std::size_t>(e)] >= config.threshold) ++e;
        // The gap is measured from the end of the last run, which may itself be bridged. With a
        // bridge of 2 frames, runs [0, 1) and [2, 4) become [0, 4). Minimum length is checked only
        // afterwards, so short runs can survive together.
        if (!runs.empty() && i - runs.back().e <= bridge) {
            runs.back().e = e;
        } else {
            runs.push_back({i, e});
        }
        i = e;
    }
    std::vector<Seconds> out;
    for (const Run& r : runs)
        if (r.e - r.s >= min_len)
            out.push_back({static_cast<double>(r.s) * frame_seconds, static_cast<double>(r.e) * frame_seconds});
    return out;
}

// Keeps a span that starts or ends near a note edge, or that lies clear of all notes. With edge
// 0.05, orphan 0.1 and a note from 1.0 to 2.0, [0.97, 1.1] and [0.5, 0.6] stay. [1.4, 1.5] goes
// because it is inside the note, and [0.8, 0.92] because it is neither near enough nor far enough.
std::vector<Seconds> constraint_b(std::span<const Seconds> spans, std::span<const Seconds> note_spans,
                                  const ClassifierConfig& config) {
    if (note_spans.empty()) return {spans.begin(), spans.end()};
    const double edge = config.constraint_edge_s, orphan = config.constraint_orphan_s;
    std::vector<Seconds> out;
    for (const Seconds& sp : spans) {
        bool near_edge = false, alone = true;
        for (const Seconds& note : note_spans) {
            if (std::fabs(sp.start - note.start) <= edge || std::fabs(sp.start - note.end) <= edge ||
                std::fabs(sp.end - note.start) <= edge || std::fabs(sp.end - note.end) <= edge)
                near_edge = true;
            // One note within the orphan distance is enough to end `alone`, whereas one matching
            // edge is enough to set `near_edge`.
            if (!(sp.end < note.start - orphan || sp.start > note.end + orphan)) alone = false;
        }
        if (near_edge || alone) out.push_back(sp);
    }
    return out;
}

// Moves a time to the best-scoring frame nearby plus that frame's predicted offset. With 0.01 s
// frames, time 0.52 and search 0.03, frames 49 to 55 are searched; a best frame of 50 with offset
// 0.004 gives 0.504.
double move_edge(std::span<const float> scores, std::span<const float> offsets, double time, double frame_seconds,
                 double search, float min_score) {
    const auto g = numeric::round_to<std::int64_t>(time / frame_seconds);
    const auto r = numeric::round_to<std::int64_t>(search / frame_seconds);
    const auto len = static_cast<std::int64_t>(std::min(scores.size(), offsets.size()));
    const std::int64_t lo = std::max<std::int64_t>(0, g - r), hi = std::min<std::int64_t>(len, g + r + 1);
    // A time too far outside the scored frames leaves nothing to search and is returned unchanged.
    if (hi <= lo) return time;
    std::int64_t best = lo;
    // The >= picks the latest frame among equal scores.
    for (std::int64_t k = lo; k < hi; ++k)
        if (scores[static_cast<std::size_t>(k)] >= scores[static_cast<std::size_t>(best)]) best = k;
    if (!(scores[static_cast<std::size_t>(best)] >= min_score)) return time;
    return static_cast<double>(best) * frame_seconds + static_cast<double>(offsets[static_cast<std::size_t>(best)]);
}

std::vector<Seconds> refine_edges(std::span<const Seconds> spans, const FrameScores& scores,
                                  const ClassifierConfig& config, double frame_seconds) {
    std::vector<Seconds> out;
    for (const Seconds& s : spans) {
        const double a = move_edge(scores.start, scores.start_offset, s.start, frame_seconds, config.edge_search_s,
                                   config.edge_min_score);
        const double b =
            move_edge(scores.end, scores.end_offset, s.end, frame_seconds, config.edge_search_s, config.edge_min_score);
        // The two edges are moved independently and can end up crossed or too close together. In
        // that case the original span is kept whole instead of mixing one old and one new edge.
        out.push_back(b - a >= config.min_s ? Seconds{std::max(a, 0.0), b} : s);
    }
    // Neighbouring spans may have moved to the same peaks, so repeats and overlaps are merged
    // here.
    return sibilant::join_touching(std::move(out));
}

Result<std::vector<Seconds>> classify_spans(const Frames& frames, std::span<const float> audio,
                                            std::uint32_t sample_rate, std::span<const Seconds> note_spans,
                                            const SibilantConfig& config) {
    auto rows = phrase_features(frames, audio, sample_rate, config);
    if (!rows) return zandrel_vocrest_math::fail(rows.error());
    const ClassifierConfig& c = config.classifier_cfg;
    const auto scores = frame_scores_with(*rows, c.models, config.parallel_frames);
    const double step = frame_seconds_of(frames);
    auto spans = spans_from_probability(scores.probability, c, step);
    // The constraint runs on the coarse spans, before the edges move, so its distances refer to
    // frame-grid times.
    spans = constraint_b(spans, note_spans, c);
    return refine_edges(spans, scores, c, step);
}

Result<void> apply_classifier(std::vector<Note>& notes, std::vector<SampleSpan>& spans, const Frames& frames,
                              std::span<const float> audio, std::uint32_t sample_rate, const SibilantConfig& config) {
    std::vector<Seconds> note_spans;
    const double rate = static_cast<double>(sample_rate);
    // Only plausible notes constrain the spans; a note with plausibility 0 may itself be a misread
    // sibilant or breath and would otherwise remove or keep spans wrongly.
    for (const Note& note : notes)
        if (note.analysed.plausibility > 0.0f)
            note_spans.push_back({static_cast<double>(note.span.start) / rate, static_cast<double>(note.span.end) / rate});
    auto found = classify_spans(frames, audio, sample_rate, note_spans, config);
    // On failure the function returns before `spans` or the notes are touched, so the caller can
    // still apply the edge rule to the original spans.
    if (!found) return zandrel_vocrest_math::fail(found.error());
    spans.clear();
    for (const Seconds& s : *found) spans.push_back(sibilant::to_samples(s, sample_rate));
    sibilant::assign_spans_to_notes(notes, spans);
    return {};
}

}  // namespace zandrel_vocrest_analysis::sibilant_classifier
