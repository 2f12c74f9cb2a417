// Settings of the resample-and-stretch engine: sinc read-out, period-synchronous stretch,
// unvoiced grains with their hold mode, run-edge extension, multi-cycle events, the quiet
// bypass and the engine entry, with the JSON description of the record.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_render::resample {

/// Every tunable of the resample engine. Plain data, copied freely and only read by the
/// engine. The render configuration holds it three times (`resample`, and the harmonic
/// engine's `small_shift_resample` and `run_choice_resample`), all with these defaults.
struct ResampleConfig {
    // Cents are a logarithmic ratio, 2^(cents / 1200): the 1.7 here is a factor of about 1.00098,
    // or 0.43 Hz at 440 Hz.
    double bypass_cents = 1.7;
    // The double fields ending in `_periods` count pitch periods, so the time they cover follows
    // the voice: 3.0 is 30 ms at 100 Hz and 15 ms at 200 Hz.
    double event_search_periods = 3.0;
    // Correlation thresholds stand on the scale from -1 to 1, where 1 means two segments of equal
    // shape whatever their levels.
    double event_min_correlation = 0.5;
    double max_drift_periods = 1.0;
    // Times in seconds do not follow the pitch, and their length in samples depends on the rate
    // and need not be whole: 0.005 s is 240 samples at 48000 Hz but 220.5 at 44100 Hz.
    double unvoiced_grain_seconds = 0.005;
    double unvoiced_search_seconds = 0.001;
    // The count fields are unsigned, so a negative number assigned in C++ wraps to a huge count
    // instead of staying below zero: -1 becomes 2^64 - 1. A fixed 64-bit type keeps the record
    // alike on every platform.
    std::uint64_t sinc_half_width = 32;
    double sinc_kaiser_beta = 9.0;
    std::uint64_t sinc_table_size = 4096;
    double sibilant_ramp_seconds = 0.01;
    double sibilant_copy_fade_seconds = 0.002;
    double unvoiced_mark_seconds = 0.001;
    bool curve_stamp_lead = false;
    bool defer_weak_events = false;
    bool copy_unvoiced_lead = false;
    double copy_unvoiced_lead_fade_seconds = 0.002;
    bool quiet_bypass = false;
    double quiet_bypass_cents = 10.0;
    double quiet_bypass_periodicity = 0.5;
    double quiet_bypass_max_warp_seconds = 0.001;
    bool taper_unvoiced = false;
    double unvoiced_taper_periods = 0.5;
    double run_edge_copy_periods = 0.0;
    bool land_on_voiced_mark = false;
    double run_edge_extend_min_correlation = 0.0;
    std::uint64_t run_edge_extend_max_periods = 8;
    double run_edge_extend_search_share = 0.1;
    double run_edge_extend_min_room_periods = 0.0;
    bool run_edge_extend_keep_origin = false;
    double unvoiced_wide_search_seconds = 0.0;
    double unvoiced_wide_min_correlation = 0.8;
    // 0.0125 s is one period of 80 Hz, or 551.25 samples at 44100 Hz;
    // `hold_release_local_voiced_max_cycle_seconds` starts at the same value but is a setting of
    // its own.
    double unvoiced_wide_max_period_seconds = 0.0125;
    bool unvoiced_hold = false;
    double hold_max_drift_periods = 0.5;
    double hold_keep_min_correlation = 0.8;
    bool hold_keep_moves = false;
    double hold_keep_align_min_correlation = 2.0;  // above any correlation: never aligns
    bool hold_origin_bias_whole_periods = false;
    double hold_keep_move_margin_periods = 0.0;
    bool hold_keep_move_margin_opposite_only = false;
    double hold_start_max_cycles = 0.0;
    bool run_edge_extend_origin_as_bias = false;
    std::uint64_t jump_period_max_multiple = 1;
    double jump_period_search_share = 0.03;
    double jump_period_min_gain = 0.05;
    // This flag, `jump_best_multiple` and `hold_schedule_bias` start true; the other flags of the
    // record start false.
    bool jump_keep_waiting_length = true;
    bool jump_best_multiple = true;
    double event_threshold_periods = 0.5;
    bool hold_schedule_bias = true;
    double extend_source_end_seconds = 0.0;
    double hold_release_louder_db = 0.0;
    bool hold_release_ahead_only = false;
    bool hold_release_local = false;
    bool hold_release_local_voiced = false;
    bool hold_release_local_voiced_align = false;
    double hold_release_local_voiced_max_cycle_seconds = 0.0125;
    double hold_release_window_min_seconds = 0.0;
    bool hold_release_local_voiced_whole_periods = false;
    /// A voiced mark whose cycle starts this many dB louder than the four periods before it (an
    /// onset) and correlates below `onset_resync_max_correlation` with the next cycle (sound
    /// that does not repeat) is read where the map puts it: the walk moves to it at once rather
    /// than through a later repeat or skip of a cycle, so that the onset is neither early nor
    /// read twice; 0: never.
    double onset_resync_db = 0.0;
    // Has an effect only while `onset_resync_db` is above 0. At 0.8, a loud cycle that correlates
    // 0.9 with the next one counts as repeating and is left to the ordinary walk, while one at 0.3
    // is moved to at once.
    double onset_resync_max_correlation = 0.8;

    // Compares member by member, so a new field takes part without a change here. Doubles are
    // compared exactly, without tolerance, and a NaN in any field makes a record unequal even to
    // its own copy.
    friend bool operator==(const ResampleConfig&, const ResampleConfig&) = default;
};

}  // namespace zandrel_vocrest_render::resample

// Ties each JSON key to a member. Unlike the defaulted comparison, this list does not grow by
// itself: a field added to the struct needs its own entry here, or the JSON form does not carry
// it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::resample::ResampleConfig> {
    using T = zandrel_vocrest_render::resample::ResampleConfig;
    static constexpr std::string_view name = "ResampleConfig";
    // With unknown keys refused, a misspelt key is an error and not a setting that silently keeps
    // its default. It also means that renaming or removing a field makes JSON written with the old
    // key unreadable.
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // The key text and the member pointer are paired by hand, and the compiler checks only that
    // the member exists: two swapped doubles would still build. The entries follow the order of
    // the declarations, which makes a gap easy to spot. The four `std::uint64_t` members carry
    // `usize()`, and a new count should do the same.
    static constexpr auto fields = field_list(
        field("bypass_cents", &T::bypass_cents),
        field("event_search_periods", &T::event_search_periods),
        field("event_min_correlation", &T::event_min_correlation),
        field("max_drift_periods", &T::max_drift_periods),
        field("unvoiced_grain_seconds", &T::unvoiced_grain_seconds),
        field("unvoiced_search_seconds", &T::unvoiced_search_seconds),
        field("sinc_half_width", &T::sinc_half_width).usize(),
        field("sinc_kaiser_beta", &T::sinc_kaiser_beta),
        field("sinc_table_size", &T::sinc_table_size).usize(),
        field("sibilant_ramp_seconds", &T::sibilant_ramp_seconds),
        field("sibilant_copy_fade_seconds", &T::sibilant_copy_fade_seconds),
        field("unvoiced_mark_seconds", &T::unvoiced_mark_seconds),
        field("curve_stamp_lead", &T::curve_stamp_lead),
        field("defer_weak_events", &T::defer_weak_events),
        field("copy_unvoiced_lead", &T::copy_unvoiced_lead),
        field("copy_unvoiced_lead_fade_seconds", &T::copy_unvoiced_lead_fade_seconds),
        field("quiet_bypass", &T::quiet_bypass),
        field("quiet_bypass_cents", &T::quiet_bypass_cents),
        field("quiet_bypass_periodicity", &T::quiet_bypass_periodicity),
        field("quiet_bypass_max_warp_seconds", &T::quiet_bypass_max_warp_seconds),
        field("taper_unvoiced", &T::taper_unvoiced),
        field("unvoiced_taper_periods", &T::unvoiced_taper_periods),
        field("run_edge_copy_periods", &T::run_edge_copy_periods),
        field("land_on_voiced_mark", &T::land_on_voiced_mark),
        field("run_edge_extend_min_correlation", &T::run_edge_extend_min_correlation),
        field("run_edge_extend_max_periods", &T::run_edge_extend_max_periods).usize(),
        field("run_edge_extend_search_share", &T::run_edge_extend_search_share),
        field("run_edge_extend_min_room_periods", &T::run_edge_extend_min_room_periods),
        field("run_edge_extend_keep_origin", &T::run_edge_extend_keep_origin),
        field("unvoiced_wide_search_seconds", &T::unvoiced_wide_search_seconds),
        field("unvoiced_wide_min_correlation", &T::unvoiced_wide_min_correlation),
        field("unvoiced_wide_max_period_seconds", &T::unvoiced_wide_max_period_seconds),
        field("unvoiced_hold", &T::unvoiced_hold),
        field("hold_max_drift_periods", &T::hold_max_drift_periods),
        field("hold_keep_min_correlation", &T::hold_keep_min_correlation),
        field("hold_keep_moves", &T::hold_keep_moves),
        field("hold_keep_align_min_correlation", &T::hold_keep_align_min_correlation),
        field("hold_origin_bias_whole_periods", &T::hold_origin_bias_whole_periods),
        field("hold_keep_move_margin_periods", &T::hold_keep_move_margin_periods),
        field("hold_keep_move_margin_opposite_only", &T::hold_keep_move_margin_opposite_only),
        field("hold_start_max_cycles", &T::hold_start_max_cycles),
        field("run_edge_extend_origin_as_bias", &T::run_edge_extend_origin_as_bias),
        field("jump_period_max_multiple", &T::jump_period_max_multiple).usize(),
        field("jump_period_search_share", &T::jump_period_search_share),
        field("jump_period_min_gain", &T::jump_period_min_gain),
        field("jump_keep_waiting_length", &T::jump_keep_waiting_length),
        field("jump_best_multiple", &T::jump_best_multiple),
        field("event_threshold_periods", &T::event_threshold_periods),
        field("hold_schedule_bias", &T::hold_schedule_bias),
        field("extend_source_end_seconds", &T::extend_source_end_seconds),
        field("hold_release_louder_db", &T::hold_release_louder_db),
        field("hold_release_ahead_only", &T::hold_release_ahead_only),
        field("hold_release_local", &T::hold_release_local),
        field("hold_release_local_voiced", &T::hold_release_local_voiced),
        field("hold_release_local_voiced_align", &T::hold_release_local_voiced_align),
        field("hold_release_local_voiced_max_cycle_seconds",
              &T::hold_release_local_voiced_max_cycle_seconds),
        field("hold_release_window_min_seconds", &T::hold_release_window_min_seconds),
        field("hold_release_local_voiced_whole_periods",
              &T::hold_release_local_voiced_whole_periods),
        field("onset_resync_db", &T::onset_resync_db),
        field("onset_resync_max_correlation", &T::onset_resync_max_correlation));
};

// Sends this record's JSON work to the compiled codec. The specialization has to be seen before
// anything uses `Codec` for this type, since specializing a template after it was implicitly
// instantiated is ill-formed; keeping it in the same header as the struct ensures that order.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::resample::ResampleConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::resample::ResampleConfig> {};
// Keeps each including source file from instantiating the codec's non-inline members again.
// Exactly one source file must hold the matching `template struct` definition; without it the
// program fails at link time, not when this header is compiled.
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::resample::ResampleConfig>;
