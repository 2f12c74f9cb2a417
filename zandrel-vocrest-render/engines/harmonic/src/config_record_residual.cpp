// The codecs of the residual, band limit and oscillator bank fields of the harmonic engine's settings record.
#include "zandrel_vocrest_render/harmonic/config_fields.h"

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/variant.h"

namespace zandrel_vocrest_render::harmonic::config_parts {

const zandrel_vocrest_json::RecordPart<HarmonicConfig>& residual_part() {
    return zandrel_vocrest_json::detail::record_part<HarmonicConfig, Residual>();
}

}  // namespace zandrel_vocrest_render::harmonic::config_parts
