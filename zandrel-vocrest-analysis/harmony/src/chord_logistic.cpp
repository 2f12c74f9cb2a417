/*
 * Computes log-probabilities of the 24 major and minor triads with a logistic model that is shared
 * by all roots. The features are rotated so that a candidate root comes first, widened with roots
 * and products, and scored once per root and class. The scores are then normalised together and
 * added into the major and minor slot of their root. The other entry points only supply
 * coefficients to that routine.
 */
#include "zandrel_vocrest_analysis/chord_logistic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chord_logistic_coefficients.h"

namespace zandrel_vocrest_analysis::chord_logistic {

namespace {

// The logarithm of probability 0, and so the neutral start value when adding with logaddexp.
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// Computes ln(e^a + e^b) with the larger value factored out, so the exponent is never positive:
// -1000 and -1000 give -999.307 instead of ln 0. The early return also avoids subtracting two
// infinities, which would give NaN.
double logaddexp(double a, double b) {
    const double high = std::max(a, b);
    const double low = std::min(a, b);
    if (!std::isfinite(low)) return high;
    return high + std::log1p(std::exp(low - high));
}

ChordModel make_builtin() {
    ChordModel model;
    for (std::size_t c = 0; c < builtin::classes; ++c) {
        model.weights.emplace_back(std::begin(builtin::weights[c]), std::end(builtin::weights[c]));
        model.bias.push_back(builtin::bias[c]);
    }
    model.kind_is_minor = {false, true};
    return model;
}

}  // namespace

std::array<double, expanded_count> expand(std::span<const double> features, std::size_t root) {
    std::array<double, expanded_count> f{};
    for (std::size_t b = 0; b < 5; ++b)
        for (std::size_t i = 0; i < 12; ++i) {
            // Rotation stays within a block of 12: for root 7, position 5 reads class (7 + 5) % 12
            // = 0. Features missing at the end count as 0.
            const std::size_t k = b * 12 + (root + i) % 12;
            f[b * 12 + i] = k < features.size() ? features[k] : 0.0;
        }
    for (std::size_t i = 0; i < feature_count; ++i) f[feature_count + i] = std::sqrt(std::max(f[i], 0.0));
    std::size_t k = 2 * feature_count;
    // The 66 products pair the rotated classes of the first block only, in the order (0,1), (0,2)
    // and so on; weight rows rely on this layout.
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = i + 1; j < 12; ++j) f[k++] = f[i] * f[j];
    return f;
}

TriadLogProbs triad_log_probs_from(std::span<const double> features, std::span<const std::span<const float>> weight_rows,
                                   std::span<const float> bias, const std::vector<bool>& kind_is_minor) {
    TriadLogProbs result;
    result.fill(minus_infinity);
    // Rows or kinds missing for a bias entry leave that class out rather than read past them.
    const std::size_t classes = std::min({bias.size(), weight_rows.size(), kind_is_minor.size()});
    if (classes == 0) return result;
    std::vector<double> scores(12 * classes);
    for (std::size_t root = 0; root < 12; ++root) {
        const auto f = expand(features, root);
        for (std::size_t c = 0; c < classes; ++c) {
            const std::span<const float> row = weight_rows[c];
            const std::size_t n = std::min(expanded_count, row.size());
            double s = static_cast<double>(bias[c]);
            for (std::size_t k = 0; k < n; ++k) s += static_cast<double>(row[k]) * f[k];
            scores[root * classes + c] = s;
        }
    }
    // Subtracting the largest score makes the largest exponential 1, so a score of 1000 cannot
    // overflow.
    double m = minus_infinity;
    for (double s : scores)
        if (s > m) m = s;
    double sum = 0.0;
    for (double s : scores) sum += std::exp(s - m);
    const double lse = m + std::log(sum);
    for (std::size_t root = 0; root < 12; ++root)
        for (std::size_t c = 0; c < classes; ++c) {
            // Root 7 with a minor class lands in slot 15. Classes of the same kind add as
            // probabilities: 0.2 and 0.1 give ln 0.3.
            const std::size_t t = root * 2 + (kind_is_minor[c] ? 1 : 0);
            result[t] = logaddexp(result[t], scores[root * classes + c] - lse);
        }
    return result;
}

TriadLogProbs triad_log_probs_with(std::span<const double> features, const ChordModel& model) {
    // The spans borrow the model's rows, so the model must stay unchanged during the call.
    std::vector<std::span<const float>> rows;
    rows.reserve(model.weights.size());
    for (const auto& row : model.weights) rows.emplace_back(row);
    return triad_log_probs_from(features, rows, model.bias, model.kind_is_minor);
}

TriadLogProbs triad_log_probs(std::span<const double> features) {
    static const std::vector<bool> kinds{false, true};
    const std::span<const float> rows[builtin::classes] = {std::span<const float>(builtin::weights[0]),
                                                           std::span<const float>(builtin::weights[1])};
    return triad_log_probs_from(features, rows, builtin::bias, kinds);
}

const ChordModel& builtin_model() {
    static const ChordModel model = make_builtin();
    return model;
}

}  // namespace zandrel_vocrest_analysis::chord_logistic
