// A note's drift: the slow course of its pitch around the centre, without vibrato and jitter.
// The Butterworth low-pass that other note measures also smooth with, six filter kinds, and
// the note-level entry that bridges frames far from the note's median pitch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::drift {

using zandrel_vocrest_model::Anatomy;
using zandrel_vocrest_model::FrameSpan;

/// Which filter makes the drift curve.
enum class DriftKind : unsigned char { butterworth, smoother, stable_only, stable_butterworth, laplace, slope_gate };

/// Settings of the drift curve (the `drift` member of the segmentation settings).
struct DriftConfig {
    double cutoff_hz = 2.5;
    DriftKind kind = DriftKind::butterworth;
    double time_constant_seconds = 0.34;
    double gate_fade_seconds = 0.05;
    double edge_taper_seconds = 0.1;
    double laplace_tau_seconds = 0.142;
    double laplace_gain = 0.764;
    double laplace_reach_seconds = 1.5;
    double trust_cents = 0.0;        // 0 or less: every frame is trusted
    double lead_in_seconds = 0.0;    // 0: no lead-in join
    double lead_in_cents = 400.0;
    double slope_gate_cents_per_second = 1000000000.0;
    double slope_window_seconds = 0.04;

    friend bool operator==(const DriftConfig&, const DriftConfig&) = default;
};

/// The drift of one note: `relative` is its pitch minus its centre per frame (NaN where
/// unvoiced), `anatomy` supplies the stable runs. As long as `relative`. Pure; any thread.
std::vector<float> note_drift(std::span<const float> relative, double frame_rate, const DriftConfig& config,
                              const Anatomy& anatomy);

/// The filter that `config.kind` selects, over the whole curve.
std::vector<float> drift_of_kind(std::span<const float> curve, double frame_rate, const DriftConfig& config,
                                 std::span<const FrameSpan> stable);

/// Zero-phase second-order Butterworth low-pass at `cutoff_hz`, ends extended by odd
/// reflection; NaN kept where the input is NaN, all NaN when no frame has a value.
std::vector<float> drift(std::span<const float> curve, double frame_rate, const DriftConfig& config);

/// Zero-phase one-pole smoother with the given time constant; NaN handling as `drift`.
std::vector<float> smoothed(std::span<const float> curve, double frame_rate, double time_constant_seconds);

/// The curve with its NaN runs bridged linearly and its ends held; none when all are NaN.
std::optional<std::vector<double>> fill_gaps(std::span<const float> curve);

/// 1 inside each stable run with raised-cosine fades of up to `fade_frames` at its ends, 0 elsewhere.
std::vector<float> stable_gate(std::uint64_t len, std::span<const FrameSpan> stable, std::uint64_t fade_frames);

/// The curve with both ends faded by a raised cosine of `edge_taper_seconds`.
std::vector<float> tapered(std::span<const float> curve, double frame_rate, double edge_taper_seconds);

/// The default settings with `cutoff_hz` replaced and kind `butterworth`: the smoothing that
/// the centre and the anatomy measure slopes on.
DriftConfig butterworth_at(double cutoff_hz);

}  // namespace zandrel_vocrest_analysis::drift

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::drift::DriftKind> {
    static constexpr std::string_view name = "DriftKind";
    static constexpr std::array names{"butterworth", "smoother",  "stable_only",
                                      "stable_butterworth", "laplace", "slope_gate"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::drift::DriftConfig> {
    using T = zandrel_vocrest_analysis::drift::DriftConfig;
    static constexpr std::string_view name = "DriftConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("cutoff_hz", &T::cutoff_hz), field("kind", &T::kind),
        field("time_constant_seconds", &T::time_constant_seconds),
        field("gate_fade_seconds", &T::gate_fade_seconds), field("edge_taper_seconds", &T::edge_taper_seconds),
        field("laplace_tau_seconds", &T::laplace_tau_seconds), field("laplace_gain", &T::laplace_gain),
        field("laplace_reach_seconds", &T::laplace_reach_seconds), field("trust_cents", &T::trust_cents),
        field("lead_in_seconds", &T::lead_in_seconds), field("lead_in_cents", &T::lead_in_cents),
        field("slope_gate_cents_per_second", &T::slope_gate_cents_per_second),
        field("slope_window_seconds", &T::slope_window_seconds));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::drift::DriftConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::drift::DriftConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::drift::DriftConfig>;
