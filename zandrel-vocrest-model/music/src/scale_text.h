// Text helpers shared by the readers of scale files and typed keys: Unicode white space in
// UTF-8 text and strict decimal number syntax.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "zandrel_vocrest_math/white_space.h"

namespace zandrel_vocrest_model::scale_text {

/// Bytes of the Unicode white-space character that starts at `i`, or 0.
inline std::size_t space_at(std::string_view s, std::size_t i) noexcept {
    return zandrel_vocrest_math::text::white_space_at(s, i);
}

/// The text without Unicode white space at either end.
inline std::string_view trim(std::string_view s) noexcept { return zandrel_vocrest_math::text::trim_white_space(s); }

/// The first word of a trimmed text: everything up to the first white space.
inline std::string_view first_word(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (space_at(s, i) != 0) return s.substr(0, i);
    return s;
}

/// A decimal unsigned integer: an optional "+", then digits only, within 64 bits.
inline std::optional<std::uint64_t> parse_unsigned(std::string_view s) noexcept {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

/// A decimal 32-bit signed integer with an optional "+" or "-".
inline std::optional<std::int32_t> parse_int32(std::string_view s) noexcept {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

/// A finite decimal floating-point number: optional sign, digits with an optional fraction
/// ("700." and ".5" count), optional exponent. The words for infinity and not-a-number, and
/// values beyond the double range, are refused.
inline std::optional<double> parse_decimal(std::string_view s) noexcept {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t number_start = i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data() + number_start, s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    if (s.front() == '-') value = -value;
    return value;
}

}  // namespace zandrel_vocrest_model::scale_text
