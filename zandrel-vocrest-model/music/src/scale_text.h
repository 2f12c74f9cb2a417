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

namespace zandrel_vocrest_model::scale_text {

/// Bytes of the Unicode white-space character that starts at `i`, or 0.
inline std::size_t space_at(std::string_view s, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t left = s.size() - i;
    const unsigned char c = byte(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (left >= 2 && c == 0xC2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
    if (left >= 3) {
        const unsigned char c1 = byte(i + 1), c2 = byte(i + 2);
        if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                      // U+1680
        if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;                                                              // U+2000..200A, 2028, 2029, 202F
        if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                      // U+205F
        if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                      // U+3000
    }
    return 0;
}

/// Bytes of the Unicode white-space character that ends just before `end`, or 0.
inline std::size_t space_before(std::string_view s, std::size_t end) noexcept {
    for (std::size_t n = 1; n <= 3 && n <= end; ++n)
        if (space_at(s.substr(0, end), end - n) == n) return n;
    return 0;
}

/// The text without Unicode white space at either end.
inline std::string_view trim(std::string_view s) noexcept {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t n = space_before(s, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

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
