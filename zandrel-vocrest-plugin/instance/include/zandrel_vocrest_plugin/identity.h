// Who the plug-in is, as every format's factory or descriptor tells a host: one record for
// VST 3, CLAP and ARA, its version the project's. Each text is a zero-terminated literal, so
// `data()` may be handed to a host as it is.
#pragma once

#include <string_view>

#include "zandrel_vocrest_math/version.h"

namespace zandrel_vocrest_plugin::identity {

inline constexpr std::string_view name = "Zandrel - Vocrest";
inline constexpr std::string_view vendor = "Orvanti";
inline constexpr std::string_view url = "https://orvanti.com/zandrel-vocrest";
inline constexpr std::string_view email = "support@orvanti.com";
inline constexpr std::string_view version = zandrel_vocrest_math::version::number;
inline constexpr std::string_view description = "Note based pitch and time editing.";

}  // namespace zandrel_vocrest_plugin::identity
