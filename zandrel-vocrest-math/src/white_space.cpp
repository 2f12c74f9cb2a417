/*
 * Recognises the UTF-8 forms of Unicode white space at or before a position, and trims them from
 * both ends of a view. Trimming walks forward with white_space_at and backward with
 * white_space_before, which itself relies on the forward test. Nothing is copied, so a result
 * lives only as long as the caller's text.
 */
#include "zandrel_vocrest_math/white_space.h"

namespace zandrel_vocrest_math::text {

std::size_t white_space_at(std::string_view s, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // `i` must be less than s.size(): the first byte is read without a check, and `left` guards
    // only the bytes after it.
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

std::size_t white_space_before(std::string_view s, std::size_t end) noexcept {
    for (std::size_t n = 1; n <= 3 && n <= end; ++n)
        if (white_space_at(s.substr(0, end), end - n) == n) return n;
    return 0;
}

std::string_view trim_white_space(std::string_view s) noexcept {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = white_space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t n = white_space_before(s, end);
        // The second test keeps `end` from passing below `begin`, where the length in the final
        // substr would wrap.
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

}  // namespace zandrel_vocrest_math::text
