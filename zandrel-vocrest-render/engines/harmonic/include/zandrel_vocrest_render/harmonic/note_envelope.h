// The note-envelope recipe from which the render configuration's harmonic settings are
// derived, with its table of shift-dependent deviation shares (the beta table).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"

namespace zandrel_vocrest_render::harmonic::note_envelope {

/// The recipe of multi-frame note envelopes. Not read from settings files; it only derives
/// harmonic settings (`harmonic_config`). Plain data.
struct NoteEnvelopeConfig {
    std::vector<BetaPoint> beta_table = default_deviation_by_shift();
    double compensation_up = 0.0;
    double compensation_down = 0.0;
    double span_s = 30.0;
    double hop_s = 30.0;
    double order_scale = 1.0;
    double order_floor_s = 0.03;
    std::uint32_t fft_log2 = 12;
    double envelope_window_periods = 3.0;
    double band_limit_db = 60.0;
    double band_limit_fade_oct = 0.33;
    double band_limit_edge_ratio = 1.05;
    bool small_shift_unity = true;
    double beta_unity_cents = 75.0;
    double beta_blend_cents = 110.0;

    /// The recipe of the render configuration's default: this default with the seven-point
    /// table (−1200, 0), (−500, 0), (−200, 0), (0, 1), (200, 0.4), (500, 0.4), (1200, 1).
    static NoteEnvelopeConfig render_recipe();

    friend bool operator==(const NoteEnvelopeConfig&, const NoteEnvelopeConfig&) = default;
};

/// A copy of `base` with the recipe's envelope estimator (`multi_frame_true`), the `fitted`
/// rule, the effective beta table, no tilt and the recipe's span, hop, band-limit and
/// compensation values.
HarmonicConfig harmonic_config(const NoteEnvelopeConfig& recipe, const HarmonicConfig& base);

/// The beta table with shifts within ±`beta_unity_cents` held at share 1, ramping to the
/// table's value at ±`beta_blend_cents`; a copy when `small_shift_unity` is off or the table
/// is empty.
std::vector<BetaPoint> effective_beta_table(const NoteEnvelopeConfig& recipe);

/// The share at `cents` read linearly from a table sorted by cents, held at the ends;
/// 1 for an empty table.
double beta_at(const std::vector<BetaPoint>& table, double cents);

/// "cents:share" pairs separated by commas, sorted by cents; none for malformed text or
/// for text without any pair.
std::optional<std::vector<BetaPoint>> parse_beta_table(std::string_view text);

/// The `harmonic` member of the default render configuration: `harmonic_config` of the
/// render recipe over `HarmonicConfig{}`, with `small_shift_ramp` switched on.
HarmonicConfig render_harmonic_config();

}  // namespace zandrel_vocrest_render::harmonic::note_envelope
