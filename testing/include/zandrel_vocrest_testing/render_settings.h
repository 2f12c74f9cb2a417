// Render settings that the render tests and the benchmarks share (they link the render
// libraries): the resample engine's settings of rule set 7.
#pragma once

#include "zandrel_vocrest_render/resample_config.h"

namespace zandrel_vocrest_testing::render_settings {

/// The resample settings of rule set 7 (the default of new documents).
inline zandrel_vocrest_render::resample::ResampleConfig rules7_resample() {
    zandrel_vocrest_render::resample::ResampleConfig c;
    c.taper_unvoiced = true;
    c.land_on_voiced_mark = true;
    c.run_edge_copy_periods = 2.0;
    c.run_edge_extend_min_correlation = 0.7;
    c.run_edge_extend_min_room_periods = 2.0;
    c.run_edge_extend_keep_origin = true;
    c.unvoiced_hold = true;
    c.hold_start_max_cycles = 2.0;
    c.hold_keep_min_correlation = 0.0;
    c.hold_keep_moves = true;
    c.hold_origin_bias_whole_periods = true;
    c.hold_keep_move_margin_periods = 0.1;
    c.hold_keep_move_margin_opposite_only = true;
    c.jump_period_max_multiple = 5;
    c.event_threshold_periods = 0.6;
    c.event_search_periods = 0.0;
    c.hold_schedule_bias = false;
    c.extend_source_end_seconds = 0.02;
    c.hold_release_louder_db = 3.0;
    c.hold_release_local = true;
    c.hold_release_local_voiced = true;
    c.hold_release_local_voiced_align = true;
    c.hold_release_window_min_seconds = 0.0125;
    c.hold_release_local_voiced_whole_periods = true;
    return c;
}

}  // namespace zandrel_vocrest_testing::render_settings
