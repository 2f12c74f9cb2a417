// The key table: ln P(key | triad) at index key index × 24 + triad index, with its weight in
// the audio key search, and the routine that derives such a table from counts.
#pragma once

#include <array>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::key_table {

/// The `key_table` record of the harmony settings. Plain data; the default copies the
/// built-in table.
struct KeyTableConfig {
    double weight = 0.8;
    std::vector<double> log_prob;

    KeyTableConfig();
    friend bool operator==(const KeyTableConfig&, const KeyTableConfig&) = default;
};

/// Counts indexed [mode][interval of the chord root above the tonic][kind] (mode and kind
/// 0 = major, 1 = minor).
using Counts = std::array<std::array<std::array<double, 2>, 12>, 2>;

/// The 576 log-probabilities of `counts` with `prior` added to every count, each triad's
/// column normalised over the 24 keys.
std::vector<double> fit_table(const Counts& counts, double prior);

/// The built-in table of 576 values.
const std::vector<double>& builtin_table();

}  // namespace zandrel_vocrest_analysis::key_table

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::key_table::KeyTableConfig> {
    using T = zandrel_vocrest_analysis::key_table::KeyTableConfig;
    static constexpr std::string_view name = "KeyTableConfig";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("weight", &T::weight), field("log_prob", &T::log_prob));
};
