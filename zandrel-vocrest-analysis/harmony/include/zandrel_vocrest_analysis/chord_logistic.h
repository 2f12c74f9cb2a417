// The logistic triad model: 60 chroma features of one frame become log-probabilities of the
// 24 major and minor triads (index root × 2 + 1 for minor), from 186 expanded features per
// candidate root and one coefficient row per class. The built-in coefficients were trained
// by tools/train/harmony and are generated source.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::chord_logistic {

/// Number of model features of one frame: five blocks of 12 pitch classes.
inline constexpr std::size_t feature_count = 60;
/// Number of expanded features per candidate root: the 60 rotated features, their square
/// roots and the 66 products of the first block's classes.
inline constexpr std::size_t expanded_count = 186;

using TriadLogProbs = std::array<double, 24>;

/// A logistic triad model read from the settings. Plain data. Evaluation uses as many
/// classes as there are rows, bias entries and kind entries (the fewest of the three), and
/// the first 186 coefficients of a row.
struct ChordModel {
    std::vector<std::vector<float>> weights;
    std::vector<float> bias;
    std::vector<bool> kind_is_minor;

    friend bool operator==(const ChordModel&, const ChordModel&) = default;
};

/// The 186 expanded features of `features` (60 values) rotated to `root`.
std::array<double, expanded_count> expand(std::span<const double> features, std::size_t root);

/// The shared evaluation: softmax over root × class, merged per triad by log-sum-exp. No
/// class gives minus infinity for all 24 triads; a kind no class stands for stays at minus
/// infinity. `features` must hold 60 values (missing ones count as 0).
TriadLogProbs triad_log_probs_from(std::span<const double> features,
                                   std::span<const std::span<const float>> weight_rows,
                                   std::span<const float> bias, const std::vector<bool>& kind_is_minor);

/// With the built-in coefficients.
TriadLogProbs triad_log_probs(std::span<const double> features);

/// With a model from the settings.
TriadLogProbs triad_log_probs_with(std::span<const double> features, const ChordModel& model);

/// The built-in model as a record (two classes: major, then minor).
const ChordModel& builtin_model();

}  // namespace zandrel_vocrest_analysis::chord_logistic

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::chord_logistic::ChordModel> {
    using T = zandrel_vocrest_analysis::chord_logistic::ChordModel;
    static constexpr std::string_view name = "ChordModel";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("weights", &T::weights).required(), field("bias", &T::bias).required(),
                        field("kind_is_minor", &T::kind_is_minor).required());
};
