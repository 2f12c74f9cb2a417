// Small text helpers with one home: hexadecimal digits and UTF-8 (validation, encoding of a
// code point, repair of bytes that are not UTF-8), suffixes compared without case, and the
// name a misspelling most likely meant.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zandrel_vocrest_math::text {

/// The lower-case hexadecimal digits, indexed by value.
inline constexpr char hex_digits[] = "0123456789abcdef";

/// Two lower-case hexadecimal digits per byte, in order ("000fff0a").
std::string hex(std::span<const std::uint8_t> bytes);

/// The value of one hexadecimal digit of either case, or -1.
int hex_value(char c);

/// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
/// forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

/// Appends the UTF-8 encoding of `code` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, std::uint32_t code);

/// `bytes` with each sequence that is not UTF-8 replaced by U+FFFD.
std::string utf8_or_replaced(std::string_view bytes);

/// True when `text` ends with `suffix`, ASCII letters compared without case (".MID" ends ".mid").
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);

/// The name among `names` that `typed` most likely misspells: the fewest single-character
/// edits (insert, delete, replace, swap of neighbours; a change of case is none), at most a third of the longer word and
/// at least 2; or, failing that, the one name that starts with `typed` or that `typed` starts
/// with (at least three characters shared). The first of equals wins; none when nothing fits.
std::optional<std::string_view> nearest_name(std::string_view typed, std::span<const std::string_view> names);

}  // namespace zandrel_vocrest_math::text
