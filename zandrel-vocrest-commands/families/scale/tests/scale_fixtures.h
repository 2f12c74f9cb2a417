// What the tests of the scale, tuning, stretch and scale-file commands share: the document as
// text (to see that a refused or undone command left it exactly as it was) and a scale's cents.
#pragma once

#include <string>
#include <vector>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_json/record.h"

namespace scale_fixtures {

using namespace fixtures;

/// The document as its record writes it.
inline std::string document_text(const Session& session) {
    return zandrel_vocrest_json::write(zandrel_vocrest_json::to_value(session.document));
}

/// The cents of the project scale's degrees, in order.
inline std::vector<double> cents_of(const Session& session) {
    std::vector<double> out;
    for (const auto& step : session.document.scale.steps) out.push_back(step.cents);
    return out;
}

}  // namespace scale_fixtures
