/*
 * Builds the harmonic engine's settings from tables that map a pitch shift in cents to a factor,
 * each a list of (cents, factor) points. A recipe's table goes through effective_beta_table, which
 * can flatten it around zero shift, and harmonic_config lays the result and the recipe's other
 * settings over a base configuration. Tables can also be parsed from text; they are sorted there
 * because beta_at walks the points upwards.
 */
#include "zandrel_vocrest_render/harmonic/note_envelope.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::harmonic {

std::vector<BetaPoint> default_deviation_by_shift() {
    return {{-300.0, 0.464}, {-200.0, 0.552}, {-100.0, 0.891}, {-50.0, 1.142},
            {0.0, 1.0},      {20.0, 0.977},   {50.0, 0.892},   {100.0, 0.871},
            {150.0, 0.68},   {200.0, 0.603},  {300.0, 0.523},  {400.0, 0.5}};
}

namespace note_envelope {

namespace {

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The whole text must be one number, so "12x" gives none. std::from_chars takes no leading plus
// sign, so one is dropped first.
std::optional<double> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

NoteEnvelopeConfig NoteEnvelopeConfig::render_recipe() {
    NoteEnvelopeConfig recipe;
    recipe.beta_table = {{-1200.0, 0.0}, {-500.0, 0.0}, {-200.0, 0.0}, {0.0, 1.0},
                         {200.0, 0.4},   {500.0, 0.4},  {1200.0, 1.0}};
    return recipe;
}

// Linear between the two points around `cents`, held at the end values outside them; an empty
// table gives 1.0. With the render recipe, 100 cents lies halfway from (0, 1.0) to (200, 0.4) and
// gives 0.7.
double beta_at(const std::vector<BetaPoint>& table, double cents) {
    if (table.empty()) return 1.0;
    if (cents <= table.front().first) return table.front().second;
    if (cents >= table.back().first) return table.back().second;
    std::size_t i = 1;
    while (i < table.size() && table[i].first < cents) ++i;
    // NaN fails both end tests and leaves i at 1, which is already past the end of a one-point
    // table.
    if (i >= table.size()) return table.back().second;   // NaN shift
    const BetaPoint& a = table[i - 1];
    const BetaPoint& b = table[i];
    const double span = std::max(b.first - a.first, 1e-12);
    return a.second + (cents - a.first) / span * (b.second - a.second);
}

// Replaces the points inside the blend range with a plateau of 1.0 between -u and u, joined to the
// old curve at -b and b. With u = 20 and b = 100, the render recipe loses its point at 0 and gains
// (-100, 0.5), (-20, 1), (20, 1) and (100, 0.7).
std::vector<BetaPoint> effective_beta_table(const NoteEnvelopeConfig& recipe) {
    const std::vector<BetaPoint>& table = recipe.beta_table;
    if (!recipe.small_shift_unity || table.empty()) return table;
    const double u = recipe.beta_unity_cents;
    const double b = recipe.beta_blend_cents;
    std::vector<BetaPoint> out;
    for (const BetaPoint& p : table)
        if (p.first <= -b || p.first >= b) out.push_back(p);
    out.emplace_back(-b, beta_at(table, -b));
    out.emplace_back(-u, 1.0);
    out.emplace_back(u, 1.0);
    out.emplace_back(b, beta_at(table, b));
    zandrel_vocrest_math::numeric::sort_total_by(out, [](const BetaPoint& p) { return p.first; });
    std::vector<BetaPoint> unique;
    // A table point lying exactly on -b or b is there twice after the join; one point per shift is
    // kept.
    for (const BetaPoint& p : out)
        if (unique.empty() || unique.back().first != p.first) unique.push_back(p);
    return unique;
}

// Fields not assigned here, such as small_shift_ramp, keep the values of `base`.
HarmonicConfig harmonic_config(const NoteEnvelopeConfig& recipe, const HarmonicConfig& base) {
    HarmonicConfig cfg = base;
    cfg.envelope =
        envelope_estimator::MultiFrameTrue{recipe.order_scale, recipe.order_floor_s, recipe.fft_log2};
    cfg.amplitude_rule = amplitude_rule::Fitted{};
    cfg.deviation_by_shift = effective_beta_table(recipe);
    cfg.tilt_per_octave = 0.0;
    cfg.envelope_window_periods = recipe.envelope_window_periods;
    cfg.multi_frame_span_s = recipe.span_s;
    cfg.multi_frame_hop_s = recipe.hop_s;
    cfg.band_limit_db = recipe.band_limit_db;
    cfg.band_limit_fade_oct = recipe.band_limit_fade_oct;
    cfg.band_limit_edge_ratio = recipe.band_limit_edge_ratio;
    cfg.compensation_up = recipe.compensation_up;
    cfg.compensation_down = recipe.compensation_down;
    return cfg;
}

// Reads text such as "-200:0, 0:1, 200:0.4", in any order. Empty pieces are skipped, so a trailing
// comma is harmless, but one malformed pair rejects the whole text. No pairs at all gives none
// rather than an empty table, which beta_at would read as 1.0 everywhere.
std::optional<std::vector<BetaPoint>> parse_beta_table(std::string_view text) {
    std::vector<BetaPoint> pairs;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = trim(text.substr(0, comma));
        if (!piece.empty()) {
            const std::size_t colon = piece.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            const auto cents = parse_number(trim(piece.substr(0, colon)));
            const auto share = parse_number(trim(piece.substr(colon + 1)));
            if (!cents || !share) return std::nullopt;
            pairs.emplace_back(*cents, *share);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (pairs.empty()) return std::nullopt;
    zandrel_vocrest_math::numeric::sort_total_by(pairs, [](const BetaPoint& p) { return p.first; });
    return pairs;
}

HarmonicConfig render_harmonic_config() {
    HarmonicConfig cfg = harmonic_config(NoteEnvelopeConfig::render_recipe(), HarmonicConfig{});
    cfg.small_shift_ramp = true;
    return cfg;
}

}  // namespace note_envelope
}  // namespace zandrel_vocrest_render::harmonic
