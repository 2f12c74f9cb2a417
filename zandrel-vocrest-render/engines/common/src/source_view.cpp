#include "zandrel_vocrest_render/source_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::psola {

namespace numeric = zandrel_vocrest_math::numeric;

SourceView::SourceView(const Frames& frames, std::span<const SampleSpan> excluded)
    : frames_(&frames), excluded_(excluded) {
    std::vector<std::size_t> order(excluded.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return excluded[a].start < excluded[b].start;
    });
    starts_.reserve(order.size());
    ends_.reserve(order.size());
    running_end_.reserve(order.size());
    std::int64_t running = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i : order) {
        starts_.push_back(excluded[i].start);
        ends_.push_back(excluded[i].end);
        running = std::max(running, excluded[i].end);
        running_end_.push_back(running);
    }
}

bool SourceView::is_excluded(double pos) const {
    if (starts_.empty()) return false;
    const std::int64_t p = numeric::floor_to<std::int64_t>(pos);
    // Among the spans that start at or before p, one holds p exactly when the largest end
    // lies beyond it.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), p);
    if (after == starts_.begin()) return false;
    const auto index = static_cast<std::size_t>(after - starts_.begin()) - 1;
    return running_end_[index] > p;
}

double SourceView::distance_to_excluded(double x) const {
    if (starts_.empty()) return std::numeric_limits<double>::infinity();
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), x,
                                        [](double v, std::int64_t s) { return v < static_cast<double>(s); });
    const auto index = static_cast<std::size_t>(after - starts_.begin());
    double best = std::numeric_limits<double>::infinity();
    if (index > 0) {
        const double end = static_cast<double>(running_end_[index - 1]);
        if (end > x) return 0.0;
        best = x - end;
    }
    if (index < starts_.size()) best = std::min(best, static_cast<double>(starts_[index]) - x);
    return best;
}

std::optional<double> SourceView::period_at(double pos, float min_f0) const {
    if (is_excluded(pos)) return std::nullopt;
    const auto& track = frames_->f0_hz;
    const double hop = static_cast<double>(frames_->hop);
    if (hop <= 0.0) return std::nullopt;
    const auto count = static_cast<std::int64_t>(track.size());
    const std::int64_t i = numeric::round_to<std::int64_t>(pos / hop);
    if (i < 0 || i >= count) return std::nullopt;
    double f = track[static_cast<std::size_t>(i)];
    // A frequency of 0 or below has no finite period: such a frame counts as unvoiced even
    // when `min_f0` is 0 or NaN.
    if (!(f > 0.0)) return std::nullopt;

    // Frame i reports the pitch of the analysis window centred on i x hop (the frame analysis
    // re-centres its windows there); the period that starts at `pos` is centred half a period
    // later, so read the frame nearest that centre. Looking further ahead, as if the windows
    // started at their frames, ran the shifted pitch 1 ms ahead of the source's on vibrato.
    const double rate = sample_rate();
    const double look_ahead = rate / f * 0.5;
    const std::int64_t j = numeric::round_to<std::int64_t>((pos + look_ahead) / hop);
    if (j >= 0 && j < count && !std::isnan(track[static_cast<std::size_t>(j)]))
        f = track[static_cast<std::size_t>(j)];
    if (!(f > 0.0)) return std::nullopt;  // the look-ahead frame's, likewise
    if (std::isnan(min_f0) || static_cast<double>(min_f0) <= f) return rate / f;
    return std::nullopt;
}

}  // namespace zandrel_vocrest_render::psola
