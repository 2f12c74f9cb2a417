// The argument records that several tempo commands read.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// A project sample position, on the project map or the file tempo of `source`.
struct AtSample {
    double sample = 0.0;
    std::optional<std::uint32_t> source;
};

/// A bar of the time-signature map.
struct BarArg {
    std::int32_t bar = 0;
};

}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::AtSample> {
    using T = zandrel_vocrest_commands::cmd_tempo::AtSample;
    static constexpr std::string_view name = "AtSample";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("sample", &T::sample).required().describe("Project sample position."), field("source", &T::source));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::BarArg> {
    using T = zandrel_vocrest_commands::cmd_tempo::BarArg;
    static constexpr std::string_view name = "BarArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("bar", &T::bar).required());
};
