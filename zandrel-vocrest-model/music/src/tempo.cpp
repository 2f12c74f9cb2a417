#include "zandrel_vocrest_model/tempo.h"

#include <algorithm>
#include <limits>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

namespace num = zandrel_vocrest_math::numeric;

namespace {

// Index of the first point of the segment that serves coordinate x, for n >= 2 points: the
// segment that ends at the first point whose key is greater than x, the first segment before
// the map and the last one at or after its end (a NaN x compares greater than nothing, so it
// lands on the last segment too). The points are sorted, so a binary search finds it; the
// search is written out so that it stays well defined on a list read out of order.
template <double TempoPoint::*Key>
std::size_t segment_of(const std::vector<TempoPoint>& points, double x) noexcept {
    // Halving without a data-dependent branch: positions are queried in no particular order,
    // so a branch on the comparison would be mispredicted half the time.
    const TempoPoint* base = points.data();
    std::size_t length = points.size();
    while (length > 1) {
        const std::size_t half = length / 2;
        base = (x < base[half].*Key) ? base : base + half;
        length -= half;
    }
    const auto first_greater = static_cast<std::size_t>(base - points.data()) + (x < base->*Key ? 0 : 1);
    if (first_greater == points.size()) return points.size() - 2;
    return first_greater == 0 ? 0 : first_greater - 1;
}

// The one anchor of a map with fewer than two points; an empty map (only a damaged record can
// make one) behaves as if it had its anchor at beat 0, sample 0.
TempoPoint single_anchor(const std::vector<TempoPoint>& points) noexcept {
    return points.empty() ? TempoPoint{} : points.front();
}

}  // namespace

TempoMap TempoMap::constant(std::uint32_t sample_rate, double bpm) {
    TempoMap map;
    map.sample_rate = sample_rate;
    map.points = {TempoPoint{0.0, 0.0}};
    map.bpm = bpm;
    return map;
}

TempoMap TempoMap::from_beats(std::span<const std::int64_t> beat_samples, std::uint32_t sample_rate,
                              double first_beat) {
    if (beat_samples.size() < 2) return constant(sample_rate, 120.0);
    TempoMap map;
    map.sample_rate = sample_rate;
    map.points.clear();
    map.points.reserve(beat_samples.size());
    for (std::size_t i = 0; i < beat_samples.size(); ++i)
        map.points.push_back(TempoPoint{static_cast<double>(i) + first_beat, static_cast<double>(beat_samples[i])});
    // The span of the positions is taken in integers before the conversion; a difference that
    // does not fit falls back to the difference of the converted values.
    std::int64_t span = 0;
    double span_samples = 0.0;
    if (__builtin_sub_overflow(beat_samples.back(), beat_samples.front(), &span))
        span_samples = static_cast<double>(beat_samples.back()) - static_cast<double>(beat_samples.front());
    else
        span_samples = static_cast<double>(span);
    map.bpm = static_cast<double>(sample_rate) * (static_cast<double>(beat_samples.size() - 1) * 60.0) / span_samples;
    return map;
}

double TempoMap::beat_to_sample(double beat) const noexcept {
    if (points.size() < 2) {
        const TempoPoint p = single_anchor(points);
        return (beat - p.beat) * (static_cast<double>(sample_rate) * 60.0 / bpm) + p.sample;
    }
    const std::size_t j = segment_of<&TempoPoint::beat>(points, beat);
    const TempoPoint& a = points[j];
    const TempoPoint& b = points[j + 1];
    return (b.sample - a.sample) * (beat - a.beat) / (b.beat - a.beat) + a.sample;
}

double TempoMap::sample_to_beat(double sample) const noexcept {
    if (points.size() < 2) {
        const TempoPoint p = single_anchor(points);
        return (sample - p.sample) / (static_cast<double>(sample_rate) * 60.0 / bpm) + p.beat;
    }
    const std::size_t j = segment_of<&TempoPoint::sample>(points, sample);
    const TempoPoint& a = points[j];
    const TempoPoint& b = points[j + 1];
    return (sample - a.sample) * (b.beat - a.beat) / (b.sample - a.sample) + a.beat;
}

double TempoMap::bpm_at(double sample) const noexcept {
    if (points.size() < 2) return bpm;
    const std::size_t j = segment_of<&TempoPoint::sample>(points, sample);
    const double ds = points[j + 1].sample - points[j].sample;
    const double db = points[j + 1].beat - points[j].beat;
    if (ds <= 0.0) return bpm;
    return static_cast<double>(sample_rate) * (db * 60.0) / ds;
}

TempoOrigin TempoMap::origin() const noexcept {
    if (stored_origin) return *stored_origin;
    const bool untouched = points.size() == 1 && points[0].beat == 0.0 && points[0].sample == 0.0 &&
                           bpm == 120.0 && !free;
    return untouched ? TempoOrigin::default_ : TempoOrigin::user;
}

double TempoMap::median_bpm() const {
    if (points.size() < 2) return bpm;
    std::vector<double> tempos;
    tempos.reserve(points.size() - 1);
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        const double ds = points[j + 1].sample - points[j].sample;
        const double db = points[j + 1].beat - points[j].beat;
        tempos.push_back(ds <= 0.0 ? bpm : db * 60.0 * static_cast<double>(sample_rate) / ds);
    }
    num::sort_total(std::span<double>(tempos));
    return tempos[tempos.size() / 2];
}

std::vector<double> TempoMap::beat_bpms(double from_beat, double to_beat) const {
    const std::int64_t first = num::floor_to<std::int64_t>(from_beat);
    const std::int64_t end = num::ceil_to<std::int64_t>(to_beat);
    std::vector<double> tempos;
    if (end <= first) return tempos;
    // A range of whole beats wider than any recording (a runaway argument) is cut to the first
    // `max_listed_beats` beats instead of asking for an impossible list.
    constexpr std::uint64_t max_listed_beats = 1u << 20;
    const std::uint64_t count = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(first), max_listed_beats);
    tempos.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const double k = static_cast<double>(first) + static_cast<double>(i);
        tempos.push_back(bpm_at(beat_to_sample(k + 0.5)));
    }
    return tempos;
}

TempoMap TempoMap::shifted(double offset_samples) const {
    TempoMap copy = *this;
    for (TempoPoint& p : copy.points) p.sample += offset_samples;
    return copy;
}

void TempoMap::set_bar_one_at(double sample) {
    const double beat = sample_to_beat(sample);
    for (TempoPoint& p : points) p.beat -= beat;
}

// ---- JSON record ------------------------------------------------------------

}  // namespace zandrel_vocrest_model

namespace zandrel_vocrest_json {

using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoPoint;

TempoMap Record<TempoMap>::from_fields(Fields&& fields) {
    TempoMap map;
    map.sample_rate = fields.sample_rate;
    map.points = std::move(fields.points);
    // The conversions need an anchor; a record without points gets the one of a constant map.
    if (map.points.empty()) map.points.push_back(TempoPoint{0.0, 0.0});
    map.bpm = fields.bpm;
    map.free = fields.free;
    map.stored_origin = fields.origin;
    return map;
}

Record<TempoMap>::Fields Record<TempoMap>::to_fields(const TempoMap& map) {
    return Fields{map.sample_rate, map.points, map.bpm, map.free, map.stored_origin};
}

template struct RecordThroughFields<TempoMap, zandrel_vocrest_model::tempo::TempoMapFields>;

}  // namespace zandrel_vocrest_json
