// The argument records that several tempo commands read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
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

/// The beats from `start_beat` to `end_beat`, on the project map or the file tempo of `source`.
/// `Name::value` names the record in schemas and error texts, so that each command keeps its own.
template <typename Name>
struct BeatSpan {
    double start_beat = 0.0;
    double end_beat = 0.0;
    std::optional<std::uint32_t> source;
};

}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::AtSample> {
    using T = zandrel_vocrest_commands::cmd_tempo::AtSample;
    static constexpr std::string_view name = "AtSample";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("sample", &T::sample)
            .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
            .required()
            .describe("Project sample position."),
        field("source", &T::source));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::BarArg> {
    using T = zandrel_vocrest_commands::cmd_tempo::BarArg;
    static constexpr std::string_view name = "BarArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("bar", &T::bar)
        .range(-zandrel_vocrest_commands::arg_range::bars, zandrel_vocrest_commands::arg_range::bars)
        .required());
};

template <typename Name>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::BeatSpan<Name>> {
    using T = zandrel_vocrest_commands::cmd_tempo::BeatSpan<Name>;
    static constexpr std::string_view name = Name::value;
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("start_beat", &T::start_beat)
        .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
        .required(),
                                                   field("end_beat", &T::end_beat)
                                                       .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                                                       .required(),
                                                   field("source", &T::source));
};
