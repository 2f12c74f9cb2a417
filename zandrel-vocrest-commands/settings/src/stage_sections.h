// The two members of the segmentation settings that their own stage libraries describe
// (boundary scoring, sibilant detection): segmentation keeps them as JSON values, and the
// settings read them through those records so that they are checked and held whole.
#pragma once

#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::tuning_settings {

/// Reads `detect.segment.boundary` and `detect.segment.sibilant` with their records and
/// writes each back with every key. Fails with the record's error text, the boundary first.
zandrel_vocrest_math::Result<void> read_stage_sections(DetectConfig& detect);

}  // namespace zandrel_vocrest_commands::tuning_settings
