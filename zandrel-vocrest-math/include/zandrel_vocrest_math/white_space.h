// Unicode white space (the White_Space property) in UTF-8 text: finding it and trimming it.
#pragma once

#include <cstddef>
#include <string_view>

namespace zandrel_vocrest_math::text {

/// Bytes of the Unicode white-space character that starts at byte `i` of `text`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) noexcept;
/// Bytes of the Unicode white-space character that ends just before byte `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) noexcept;
/// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace zandrel_vocrest_math::text
