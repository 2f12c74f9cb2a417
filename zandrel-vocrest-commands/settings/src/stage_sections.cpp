/*
 * Passes the boundary and sibilant JSON of the segmentation settings through their typed records,
 * which checks them and fills them out. Both reads come before the first write, so a failure in
 * either leaves `detect` as it was.
 */
#include "stage_sections.h"

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_analysis/sibilant_config.h"

namespace zandrel_vocrest_commands::tuning_settings {

namespace json = zandrel_vocrest_json;

zandrel_vocrest_math::Result<void> read_stage_sections(DetectConfig& detect) {
    auto boundary = json::from_value<zandrel_vocrest_analysis::boundary::BoundaryConfig>(detect.segment.boundary);
    if (!boundary) return zandrel_vocrest_math::fail(std::move(boundary).error());
    auto sibilant = json::from_value<zandrel_vocrest_analysis::sibilant::SibilantConfig>(detect.segment.sibilant);
    if (!sibilant) return zandrel_vocrest_math::fail(std::move(sibilant).error());
    detect.segment.boundary = json::to_value(*boundary);
    detect.segment.sibilant = json::to_value(*sibilant);
    return {};
}

}  // namespace zandrel_vocrest_commands::tuning_settings
