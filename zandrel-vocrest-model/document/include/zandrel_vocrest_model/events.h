// Onset events found by analysis.
#pragma once

#include <cstdint>

#include "zandrel_vocrest_json/record_fields.h"
namespace zandrel_vocrest_model {

/// One transient (onset) found by analysis, in source samples, with its strength.
struct Event {
    std::int64_t sample = 0;
    float strength = 0.0f;

    friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Event> {
    using T = zandrel_vocrest_model::Event;
    static constexpr std::string_view name = "Event";
    static constexpr std::string_view description = "A transient or onset event.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("sample", &T::sample).required(),
                                                   field("strength", &T::strength).required());
};
