/*
 * Turns bytes into hex digits, checks, writes and repairs UTF-8, and finds the known name closest
 * to a mistyped one. No function keeps state between calls. is_utf8 and utf8_or_replaced accept
 * the same set of sequences through separate code, so a change to the rules of one needs the same
 * change in the other. nearest_name measures distance with edits_between, which folds ASCII case
 * only.
 */
#include "zandrel_vocrest_math/text.h"

#include <algorithm>
#include <vector>

namespace zandrel_vocrest_math::text {

std::string hex(std::span<const std::uint8_t> bytes) {
    // Two digits per byte, high half first: 0x35 writes hex_digits[3] and then hex_digits[5].
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = hex_digits[bytes[i] >> 4];
        out[2 * i + 1] = hex_digits[bytes[i] & 0x0f];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Outside 0..15, so it cannot be taken for a digit.
    return -1;
}

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t count = 0;
        std::uint32_t code = 0;
        // Lowest code point that needs this many bytes; a result below it is an overlong form,
        // such as E0 80 80 for 0.
        std::uint32_t smallest = 0;
        // C0 and C1 are left out because they could only begin overlong forms of codes below 0x80.
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1, code = lead & 0x1Fu, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2, code = lead & 0x0Fu, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3, code = lead & 0x07u, smallest = 0x10000;
        } else {
            return false;   // a continuation byte without a lead, or a lead that is never valid
        }
        // The sequence takes count + 1 bytes; testing this first keeps text[i + k] in range.
        if (text.size() - i <= count) return false;
        for (std::size_t k = 1; k <= count; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            // Each continuation byte adds six low bits: E2 82 AC goes 2, 130, 8364, which is
            // U+20AC.
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += count + 1;
    }
    return true;
}

// Picks the shortest form by the size of `code`, which must not exceed 0x10FFFF: 0xE9 becomes C3
// A9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8_or_replaced(std::string_view bytes) {
    std::string out;
    // Exact for valid input; each bad byte grows to three, so the string may still reallocate.
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = -1;
        std::uint32_t code = 0;
        if (c < 0x80) extra = 0, code = c;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3, code = c & 0x07;
        // A negative `extra` marks a byte that cannot lead, and the length test keeps p[k] before
        // `end`.
        bool valid = extra >= 0 && end - p > extra;
        for (int k = 1; valid && k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) valid = false;
            else code = (code << 6) | (p[k] & 0x3F);
        }
        // Two-byte forms need no range test, since a lead of C2 or more already gives at least
        // 0x80.
        if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                      (extra == 3 && (code < 0x10000 || code > 0x10FFFF))))
            valid = false;
        if (!valid) {
            // U+FFFD stands in for one byte only, then decoding resumes at the next: E2 82 41
            // yields two replacements and "A".
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(extra + 1));
        p += extra + 1;
    }
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // Also keeps the subtraction below from wrapping. An empty suffix matches any text.
    if (suffix.size() > text.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(tail[i]) != lower(suffix[i])) return false;
    }
    return true;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits from `a` to `b`: insertions, deletions, replacements and swaps of neighbours; ASCII
// letters that differ only in case are no edit ("PATH" means `path`).
std::size_t edits_between(std::string_view a, std::string_view b) {
    // Three rows of the distance table are enough: `current` for i letters of `a`, `previous` for
    // i - 1 and `before` for i - 2, which only the swap case reads.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = previous[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
            // Two neighbours in reversed order cost one edit on top of the prefixes before both,
            // so "ab" to "ba" is 1 rather than 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Rotates the rows without copying; `current` then holds stale values, which the next
        // round overwrites from index 0 up.
        before.swap(previous);
        previous.swap(current);
    }
    // The last finished row was swapped into `previous`. With an empty `a` this is still the first
    // row, giving b.size() insertions.
    return previous[b.size()];
}

}  // namespace

// The result views the characters behind `names`, so those must outlive it.
std::optional<std::string_view> nearest_name(std::string_view typed, std::span<const std::string_view> names) {
    std::optional<std::string_view> best;
    std::size_t best_edits = 0;
    for (const std::string_view name : names) {
        const std::size_t edits = edits_between(typed, name);
        // One edit per three letters of the longer name, but at least 2: lengths up to 8 allow 2,
        // length 9 allows 3.
        const std::size_t allowed = std::max<std::size_t>(2, std::max(typed.size(), name.size()) / 3);
        // The strict comparison keeps the earliest name on a tie.
        if (edits <= allowed && (!best || edits < best_edits)) {
            best = name;
            best_edits = edits;
        }
    }
    if (best) return best;
    std::optional<std::string_view> starting;
    for (const std::string_view name : names) {
        // Catches abbreviations too far off in edits: "comp" is 7 edits from "compression", where
        // 3 are allowed. This test is case-sensitive, and three letters are the minimum on both
        // sides.
        const bool shares_start = typed.size() >= 3 && name.size() >= 3 &&
                                  (name.starts_with(typed) || typed.starts_with(name));
        if (!shares_start) continue;
        if (starting) return std::nullopt;   // two candidates: no guess
        starting = name;
    }
    return starting;
}

}  // namespace zandrel_vocrest_math::text
