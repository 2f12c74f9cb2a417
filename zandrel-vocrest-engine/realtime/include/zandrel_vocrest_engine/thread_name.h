// Names of the engine's threads as the system shows them.
#pragma once

#include <string_view>

namespace zandrel_vocrest_engine {

/// The longest thread name the platform keeps (15 bytes on Linux).
inline constexpr std::size_t thread_name_limit = 15;

/// Names the calling thread `name`, or its longest prefix the platform keeps.
void set_thread_name(std::string_view name) noexcept;

}  // namespace zandrel_vocrest_engine
