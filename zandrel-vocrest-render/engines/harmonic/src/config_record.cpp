// The harmonic engine's settings record joined from the four parts of its description.
#include "zandrel_vocrest_render/harmonic/config_fields.h"

#include <array>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_json {

using zandrel_vocrest_render::harmonic::HarmonicConfig;
namespace parts = zandrel_vocrest_render::harmonic::config_parts;

std::span<const RecordPart<HarmonicConfig>* const> Record<HarmonicConfig>::parts() {
    static const std::array<const RecordPart<HarmonicConfig>*, 4> all{
        &parts::analysis_part(), &parts::residual_part(), &parts::levels_part(), &parts::repair_part()};
    return all;
}

}  // namespace zandrel_vocrest_json
