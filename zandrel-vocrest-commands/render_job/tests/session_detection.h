// The session's settings of rule set 7 and a take's notes as they detect them: the render
// tests that edit detected notes as a user does share them.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace session_detection {

inline const zandrel_vocrest_commands::tuning_settings::Settings& rules_7() {
    static const auto settings = zandrel_vocrest_commands::tuning_settings::Settings::for_rules(7);
    return settings;
}

/// The notes and analysis of `samples` as the rules-7 settings detect them.
inline zandrel_vocrest_analysis::Detection detected(const std::vector<float>& samples, std::uint32_t rate) {
    namespace za = zandrel_vocrest_analysis;
    std::uint64_t next_id = 1;
    za::ProgressFn go_on = za::progress::never_cancels();
    za::DetectionRequest request;
    request.samples = samples;
    request.sample_rate = rate;
    request.config = &rules_7().detect;
    return za::detect(request, next_id, go_on).value();
}

}  // namespace session_detection
