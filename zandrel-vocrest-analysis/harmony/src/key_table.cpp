/*
 * Supplies log probabilities of a key given a triad as a flat table of 576 values, indexed key ×
 * 24 + triad. The built-in table is spread out from two stored columns by transposition, built
 * once and then shared; the default configuration starts from it. A table can also be fitted from
 * counts, which gives the same layout, so either kind can serve the same reader.
 */
#include "zandrel_vocrest_analysis/key_table.h"

#include <cmath>
#include <cstddef>

namespace zandrel_vocrest_analysis::key_table {

namespace {

// ln P(key | triad) of the keys C major (mode 0) and C minor (mode 1), by triad index
// (root × 2 + 1 for minor). Every other key is a transposition of these two columns.
constexpr double c_keys[2][24] = {
    {-1.2481076378464078, -10.521322957250153, -7.290185053099305, -10.521322957250153,
     -6.961161640491082,  -5.141425603709693,  -6.209040457471586, -10.521322957250153,
     -6.272698309243563,  -2.319662766441472,  -1.844175666905436, -7.813272756147942,
     -11.633990474952988, -7.385828741321003,  -2.0737681794456755, -4.897305451062814,
     -6.821806119580571,  -6.965974895760739,  -5.9956358056192425, -2.057319594348034,
     -5.4706756709183475, -10.521322957250153, -7.23954132028055,  -10.521322957250153},
    {-3.983058074014367,  -0.8421753499646822, -6.420750986322102, -9.942812456848902,
     -4.292750467619858,  -2.1072332101789364, -2.3621509854286318, -9.942812456848902,
     -11.055479974551737, -9.942812456848902,  -4.084749896408212,  -1.699792987859653,
     -11.055479974551737, -9.942812456848902,  -2.534892550067485,  -4.1589872745191645,
     -2.328512199560245,  -9.942812456848902,  -7.34190790784743,   -5.599007034995218,
     -2.3814539891087123, -9.942812456848902,  -8.222266630495522,  -5.57336460438188},
};

std::vector<double> make_builtin() {
    std::vector<double> table(576);
    for (std::size_t tonic = 0; tonic < 12; ++tonic)
        for (std::size_t mode = 0; mode < 2; ++mode)
            for (std::size_t root = 0; root < 12; ++root)
                for (std::size_t kind = 0; kind < 2; ++kind) {
                    // Adding 12 before subtracting keeps the unsigned value from wrapping: root 0
                    // under tonic 11 gives 1. In D minor (tonic 2) an F major triad (root 5) has
                    // relative 3, so entry 130 is taken from c_keys[1][6].
                    const std::size_t relative = (root + 12 - tonic) % 12;
                    table[(tonic * 2 + mode) * 24 + root * 2 + kind] = c_keys[mode][relative * 2 + kind];
                }
    return table;
}

}  // namespace

KeyTableConfig::KeyTableConfig() : log_prob(builtin_table()) {}

const std::vector<double>& builtin_table() {
    // Built on the first call; the reference stays valid for the rest of the program.
    static const std::vector<double> table = make_builtin();
    return table;
}

std::vector<double> fit_table(const Counts& counts, double prior) {
    double totals[2] = {0.0, 0.0};
    for (std::size_t mode = 0; mode < 2; ++mode)
        for (std::size_t interval = 0; interval < 12; ++interval)
            for (std::size_t kind = 0; kind < 2; ++kind) totals[mode] += counts[mode][interval][kind];
    // p[key][triad] before the triad's column is normalised over the keys.
    std::vector<double> p(576);
    for (std::size_t tonic = 0; tonic < 12; ++tonic)
        for (std::size_t mode = 0; mode < 2; ++mode)
            for (std::size_t root = 0; root < 12; ++root)
                for (std::size_t kind = 0; kind < 2; ++kind) {
                    const std::size_t interval = (root + 12 - tonic) % 12;
                    // The prior is added to 24 cells, hence 24 × prior below, and a key's row sums
                    // to 1. A positive prior keeps unseen triads above zero, so their logarithm
                    // stays finite.
                    p[(tonic * 2 + mode) * 24 + root * 2 + kind] =
                        (counts[mode][interval][kind] + prior) / (totals[mode] + 24.0 * prior);
                }
    std::vector<double> table(576);
    // Dividing by the column sum turns P(triad | key) into P(key | triad) with all keys equally
    // likely beforehand. Zero counts with prior 1 give ln(1/24) throughout.
    for (std::size_t triad = 0; triad < 24; ++triad) {
        double column = 0.0;
        for (std::size_t key = 0; key < 24; ++key) column += p[key * 24 + triad];
        for (std::size_t key = 0; key < 24; ++key) table[key * 24 + triad] = std::log(p[key * 24 + triad] / column);
    }
    return table;
}

}  // namespace zandrel_vocrest_analysis::key_table
