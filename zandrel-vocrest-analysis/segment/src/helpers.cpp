// The small shared operations of segmentation, and the fields it reads of the settings
// sections kept as JSON values.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::segment {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

template <typename T>
void read_number(const SectionValue& section, std::string_view key, T& out) {
    if (!section.is_object()) return;
    if (const auto* v = section.as_object().find(key); v != nullptr && v->is_number())
        out = static_cast<T>(v->as_f64());
}

void read_bool(const SectionValue& section, std::string_view key, bool& out) {
    if (!section.is_object()) return;
    if (const auto* v = section.as_object().find(key); v != nullptr && v->is_bool()) out = v->as_bool();
}

}  // namespace

SectionValue default_boundary_section() {
    return SectionValue::object({{"scorer", "sequence_v3"}, {"threshold", 0.4f}, {"min_gap_seconds", 0.06}});
}

BoundarySettings boundary_settings(const SectionValue& boundary) {
    BoundarySettings out;
    if (boundary.is_object())
        if (const auto* v = boundary.as_object().find("scorer"); v != nullptr && v->is_string())
            out.scorer = v->as_string();
    read_number(boundary, "threshold", out.threshold);
    read_number(boundary, "min_gap_seconds", out.min_gap_seconds);
    return out;
}

SibilantSettings sibilant_settings(const SectionValue& sibilant) {
    SibilantSettings out;
    read_number(sibilant, "threshold", out.threshold);
    read_bool(sibilant, "unvoiced_only", out.unvoiced_only);
    read_number(sibilant, "orphan_ratio", out.orphan_ratio);
    read_bool(sibilant, "classifier", out.classifier);
    read_number(sibilant, "start_at_end_s", out.start_at_end_s);
    return out;
}

float hz_to_cents(float hz, double reference_hz) {
    if (!(hz > 0.0f)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(1200.0 * std::log2(static_cast<double>(hz) / reference_hz) + 6900.0);
}

double mean_cents(std::span<const float> cents, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t stop = std::min<std::uint64_t>(end, cents.size());
    double sum = 0.0;
    std::size_t count = 0;
    for (std::uint64_t i = start; i < stop; ++i)
        if (!std::isnan(cents[i])) {
            sum += cents[i];
            ++count;
        }
    return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(count);
}

std::vector<double> moving_average(std::span<const double> values, std::uint64_t radius) {
    const std::size_t n = values.size();
    if (radius == 0 || n == 0) return {values.begin(), values.end()};
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + values[k];
    std::vector<double> out(n);
    const std::size_t r = static_cast<std::size_t>(std::min<std::uint64_t>(radius, n));
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t lo = j - std::min(r, j);
        const std::size_t hi = std::min(n, j + r + 1);
        out[j] = (sums[hi] - sums[lo]) / static_cast<double>(hi - lo);
    }
    return out;
}

float silence_floor(std::span<const float> levels, float silence_db) {
    float peak = 0.0f;
    for (float l : levels) peak = numeric::nan_max(peak, l);
    return std::max(peak * std::pow(10.0f, -silence_db / 20.0f), 1e-6f);
}

float noise_gate(std::span<const float> levels) {
    std::vector<float> sorted;
    sorted.reserve(levels.size());
    for (float l : levels)
        if (!std::isnan(l)) sorted.push_back(l);
    if (sorted.empty()) return 0.0f;
    numeric::sort_total(std::span<float>(sorted));
    const float quiet = sorted[(sorted.size() - 1) / 10];
    // -40 dBFS: no room is that loud; a take whose quietest tenth is louder is sound throughout.
    constexpr float loudest_floor = 0.01f;
    constexpr float margin = 3.1622777f;   // 10 dB
    return quiet <= loudest_floor ? quiet * margin : 0.0f;
}

bool lend_centres(std::span<Note> notes, std::span<const float> centres) {
    const std::size_t n = std::min(notes.size(), centres.size());
    if (std::none_of(centres.begin(), centres.begin() + static_cast<std::ptrdiff_t>(n),
                     [](float c) { return !std::isnan(c); }))
        return n == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isnan(centres[i])) continue;
        std::size_t from = i;
        while (from > 0 && std::isnan(centres[from])) --from;
        if (std::isnan(centres[from])) {
            from = i;
            while (std::isnan(centres[from])) ++from;
        }
        auto& a = notes[i].analysed;
        a.centre_cents = centres[from];
        a.curve = std::vector<float>(a.curve.size(), numeric::nan_f);
        a.drift = std::vector<float>(a.drift.size(), numeric::nan_f);
        a.plausibility = 0.0f;
    }
    return true;
}

}  // namespace zandrel_vocrest_analysis::segment
