// The front ends that serve commands or report usage as one of this system's programs, and the
// one spelling of each: the kinds of the instance registry and the formats of the usage reports.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace zandrel_vocrest_math::front_end {

enum class FrontEnd : unsigned char { standalone, vst3, clap, ara };

/// Every front end with its text, in declaration order.
inline constexpr std::array<std::pair<FrontEnd, std::string_view>, 4> names{{
    {FrontEnd::standalone, "standalone"},
    {FrontEnd::vst3, "vst3"},
    {FrontEnd::clap, "clap"},
    {FrontEnd::ara, "ara"},
}};

/// The front end's text.
constexpr std::string_view name(FrontEnd front_end) {
    for (const auto& [entry, text] : names)
        if (entry == front_end) return text;
    return {};
}

/// The front end whose text is exactly `text` (case and spaces count), or none.
constexpr std::optional<FrontEnd> parse(std::string_view text) {
    for (const auto& [entry, name] : names)
        if (name == text) return entry;
    return std::nullopt;
}

/// True for the plug-in formats a host program loads (VST3 and CLAP); an ARA document runs
/// inside one of them.
constexpr bool is_plugin_format(FrontEnd front_end) {
    return front_end == FrontEnd::vst3 || front_end == FrontEnd::clap;
}

/// True when `text` names a plug-in format (`is_plugin_format`).
constexpr bool is_plugin_format(std::string_view text) {
    const auto front_end = parse(text);
    return front_end && is_plugin_format(*front_end);
}

}  // namespace zandrel_vocrest_math::front_end
