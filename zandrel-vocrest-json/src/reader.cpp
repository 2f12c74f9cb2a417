/*
 * Reads JSON text, either held whole or fetched piece by piece from a source, and builds a generic
 * value from it or walks past it. Peeking skips white space and marks where the next token starts;
 * the token readers then move one index forward, and a refill may drop what lies before the mark.
 * A container is read by entering it, asking for elements or keys until the answer is false,
 * leaving it and consuming its closing bracket. Faults come back as results that carry the line
 * and column of the reader's position. The free functions at the end demand that the whole text is
 * valid.
 */
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace zandrel_vocrest_json {

namespace text = zandrel_vocrest_math::text;

using zandrel_vocrest_math::fail;

namespace {

constexpr std::string_view control_character_text =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Spares pure ASCII text the full UTF-8 check in `skip_string`. Without the cast, a byte such as
// 0xC3 would be negative where `char` is signed and would compare below 0x80.
bool has_high_bytes(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Whether a decimal number that overflowed the double range was too large (rather than too
// small): the power of ten of its first significant digit plus its exponent.
bool is_too_large(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-') ++i;
    // Power of ten of the first significant digit.
    long integer_length = 0;
    long first_power = 0;
    bool found = false;
    std::size_t j = i;
    while (j < number.size() && number[j] >= '0' && number[j] <= '9') ++j;
    integer_length = static_cast<long>(j - i);
    for (std::size_t k = i; k < j; ++k) {
        if (number[k] != '0') {
            // For "250" this is 3 - 1 - 0 = 2, as 250 is 2.5e2. Places after the point count down
            // from -1, so "0.001" gives -3 in the loop below.
            first_power = integer_length - 1 - static_cast<long>(k - i);
            found = true;
            break;
        }
    }
    if (j < number.size() && number[j] == '.') {
        ++j;
        long position = 0;
        while (j < number.size() && number[j] >= '0' && number[j] <= '9') {
            --position;
            if (!found && number[j] != '0') {
                first_power = position;
                found = true;
            }
            ++j;
        }
    }
    if (!found) return false;
    long exponent = 0;
    if (j < number.size() && (number[j] == 'e' || number[j] == 'E')) {
        ++j;
        bool negative = false;
        if (j < number.size() && (number[j] == '+' || number[j] == '-')) negative = number[j++] == '-';
        // Growth stops once the exponent reaches 1000000, so exponent digits of any length cannot
        // overflow `long`.
        for (; j < number.size(); ++j)
            if (exponent < 1000000) exponent = exponent * 10 + (number[j] - '0');
        if (negative) exponent = -exponent;
    }
    // "1e400" gives 0 + 400 and is too large; "0.001e-400" gives -3 - 400 = -403 and is too small.
    // `parse_number` asks after the conversion has left the double range, so the sign of the sum
    // is enough.
    return first_power + exponent > 0;
}

}  // namespace

// ---- Number -----------------------------------------------------------------

Value Number::to_value() const {
    switch (kind) {
        case Kind::uint64: return Value(u);
        case Kind::int64: return Value(i);
        case Kind::float64: return Value(d);
    }
    return Value();
}

std::string Number::describe() const {
    switch (kind) {
        case Kind::uint64: return "integer `" + std::to_string(u) + "`";
        case Kind::int64: return "integer `" + std::to_string(i) + "`";
        case Kind::float64: return describe_float(d);
    }
    return {};
}

// ---- TextReader: positions and white space -----------------------------------

int TextReader::peek() {
    // Gives the next byte that is not white space as 0 to 255, or -1 at the end, without consuming
    // it. Peeking twice at the same place is therefore harmless, and several methods rely on that.
    for (;;) {
        while (index_ < held_end()) {
            const char c = at(index_);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++index_;
                continue;
            }
            // `refill` keeps the bytes from this mark on, so a string or number that spans two
            // pieces can still be read as one run.
            token_start_ = index_;
            return static_cast<unsigned char>(c);
        }
        // White space read so far is dropped with the next piece.
        token_start_ = index_;
        if (!refill()) return -1;
    }
}

// Drops the bytes before the current token and appends the next piece behind the rest. `index_`
// and the other positions count from the start of the whole text, and `base_` is the position of
// the first held byte, so positions stay valid across a refill while pointers into the held text
// do not.
bool TextReader::refill() {
    if (!source_ || source_ended_) return false;
    // Nothing before the token being read is needed again: errors are placed at the reader's
    // own position, which never goes back.
    const std::size_t keep_from = std::min(token_start_, index_);
    if (keep_from > base_) {
        const std::size_t drop = keep_from - base_;
        for (std::size_t i = 0; i < drop; ++i) {
            // Line feeds are counted before the bytes go, because `error_at_index` cannot see them
            // afterwards. With `base_` at 100 and a line feed at held_[2], the next line starts at
            // 103.
            if (held_[i] == '\n') {
                ++dropped_lines_;
                dropped_line_start_ = base_ + i + 1;
            }
        }
        held_.erase(0, drop);
        base_ = keep_from;
    }
    constexpr std::size_t piece = std::size_t{1} << 16;
    const std::size_t old_size = held_.size();
    held_.resize(old_size + piece);
    const std::size_t got = source_(std::span<char>(held_.data() + old_size, piece));
    held_.resize(old_size + std::min(got, piece));
    // Set again after `held_` has changed, since growing it may have moved its bytes.
    text_ = held_;
    // An empty piece counts as the end for good, so a source must not give 0 bytes while more is
    // to come.
    if (got == 0) source_ended_ = true;
    return got > 0;
}

Error TextReader::error_at_index(std::string_view message, std::size_t index) const {
    // Line and column of the byte just before `index`: the column counts the bytes of the
    // line up to and including it, and is 0 right after a line feed.
    std::size_t start_of_line = dropped_line_start_;
    std::size_t line = 1 + dropped_lines_;
    for (std::size_t i = base_; i < index; ++i) {
        if (at(i) == '\n') {
            ++line;
            start_of_line = i + 1;
        }
    }
    std::string text(message);
    text += " at line ";
    text += std::to_string(line);
    text += " column ";
    text += std::to_string(index - start_of_line);
    return Error(std::move(text));
}

Error TextReader::error_here(std::string_view message) const {
    return error_at_index(message, index_);
}

// For a byte that was looked at but not consumed: counting one byte more makes the column name
// that byte. At the end of the text there is no such byte, and the position stays at the end.
Error TextReader::error_at_peek(std::string_view message) const {
    return error_at_index(message, std::min(held_end(), index_ + 1));
}

// ---- TextReader: values -------------------------------------------------------

Result<void> TextReader::parse_keyword_rest(std::string_view rest) {
    // The caller has consumed the first letter. A wrong byte is consumed before the fault is made,
    // so "nulx" is reported at column 4. "nullx" passes here, and its x is left for whatever reads
    // on.
    for (const char expected : rest) {
        if (!more()) return fail(error_here("EOF while parsing a value"));
        const char c = at(index_++);
        if (c != expected) return fail(error_here("expected ident"));
    }
    return {};
}

// Needs the index on the '-' or first digit, marked as token start by `peek`. One pass checks the
// grammar and gathers the integer digits; a number with a point, an exponent or more than 64 bits
// is then converted to a double from the same bytes.
Result<Number> TextReader::parse_number() {
    const std::size_t start = index_;
    const bool negative = at(index_) == '-';
    if (negative) ++index_;
    if (!more()) return fail(error_here("EOF while parsing a value"));
    const char first = at(index_++);
    std::uint64_t significand = 0;
    bool overflowed = false;
    if (first == '0') {
        if (more() && is_digit(at(index_)))
            return fail(error_at_peek("invalid number"));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (more() && is_digit(at(index_))) {
            const auto digit = static_cast<std::uint64_t>(at(index_) - '0');
            if (!overflowed) {
                // Tested before multiplying, as the product could wrap. In 18446744073709551615
                // the last digit 5 gives the limit 1844674407370955161, equal to the digits so
                // far, so it fits; a last digit 6 lowers the limit by one and overflows. The
                // remaining digits are consumed in both cases.
                if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    overflowed = true;
                else
                    significand = significand * 10 + digit;
            }
            ++index_;
        }
    } else {
        return fail(error_here("invalid number"));
    }
    bool is_float = overflowed;
    if (more() && at(index_) == '.') {
        is_float = true;
        ++index_;
        const std::size_t digits_start = index_;
        while (more() && is_digit(at(index_))) ++index_;
        // A point needs a digit after it: "1." at the end of the text is an early end, "1.x" an
        // invalid number.
        if (index_ == digits_start) {
            if (!more()) return fail(error_at_peek("EOF while parsing a value"));
            return fail(error_at_peek("invalid number"));
        }
    }
    if (more() && (at(index_) == 'e' || at(index_) == 'E')) {
        is_float = true;
        ++index_;
        if (more() && (at(index_) == '+' || at(index_) == '-')) ++index_;
        if (!more()) return fail(error_here("EOF while parsing a value"));
        if (!is_digit(at(index_++))) return fail(error_here("invalid number"));
        while (more() && is_digit(at(index_))) ++index_;
    }
    Number number;
    if (!is_float) {
        if (!negative) {
            number.kind = Number::Kind::uint64;
            number.u = significand;
            return number;
        }
        // -0 and magnitudes beyond the i64 range are floats.
        constexpr std::uint64_t i64_magnitude = std::uint64_t{1} << 63;
        // -9223372036854775808 has the magnitude 2^63, which no positive int64 can hold, so it is
        // given as the minimum and not by negation. -9223372036854775809 fails this test and
        // becomes a double below.
        if (significand != 0 && significand <= i64_magnitude) {
            number.kind = Number::Kind::int64;
            number.i = significand == i64_magnitude
                           ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(significand);
            return number;
        }
        if (significand == 0) {
            number.kind = Number::Kind::float64;
            number.d = -0.0;
            return number;
        }
    }
    // Taken after the scan, because reading the digits may have refilled and moved the buffer.
    const char* begin = text_.data() + (start - base_);
    const char* end = text_.data() + (index_ - base_);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    (void)ptr;
    // `from_chars` reports too large and too small with the same code and leaves `value`
    // unchanged, so the text has to decide: "1e400" is a fault, "-1e-400" becomes -0.0.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && std::isinf(value))) {
        if (is_too_large(std::string_view(begin, static_cast<std::size_t>(end - begin))))
            return fail(error_here("number out of range"));
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return fail(error_here("invalid number"));
    }
    number.kind = Number::Kind::float64;
    number.d = value;
    return number;
}

Result<std::uint16_t> TextReader::parse_hex4() {
    // A source may give short pieces, so holding all four digits can take several refills.
    while (index_ + 4 > held_end() && refill()) {
    }
    if (index_ + 4 > held_end()) {
        index_ = held_end();
        return fail(error_here("EOF while parsing a string"));
    }
    std::uint16_t code = 0;
    bool valid = true;
    // All four bytes are consumed even when one is not a hex digit, so the fault is placed behind
    // the fourth; `code` is then not used.
    for (int k = 0; k < 4; ++k) {
        const int h = text::hex_value(at(index_ + static_cast<std::size_t>(k)));
        if (h < 0) valid = false;
        code = static_cast<std::uint16_t>((code << 4) | (h & 0xF));
    }
    index_ += 4;
    if (!valid) return fail(error_here("invalid escape"));
    return code;
}

namespace {

// "lone surrogate", the escape in lower-case hex, "in hex escape": the half of a surrogate pair
// that came without its other half, named so that the user can find it.
std::string lone_surrogate(std::uint32_t unit) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "lone surrogate \\u";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(unit >> shift) & 0xF];
    return text + " in hex escape";
}

}  // namespace

// The caller has consumed the backslash. With a null `out` the escape is checked in the same way
// but nothing is stored.
Result<void> TextReader::parse_escape(std::string* out) {
    if (!more()) return fail(error_here("EOF while parsing a string"));
    const char c = at(index_++);
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return fail(error_here("invalid escape"));
    }
    if (c != 'u') {
        if (out != nullptr) *out += plain;
        return {};
    }
    auto first = parse_hex4();
    if (!first) return fail(first.error());
    const std::uint32_t n1 = *first;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error_here(lone_surrogate(n1)));
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        if (out != nullptr) text::append_utf8(*out, n1);
        return {};
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (const char expected : {'\\', 'u'}) {
        if (!more()) return fail(error_here("EOF while parsing a string"));
        if (at(index_++) != expected) return fail(error_here(lone_surrogate(n1)));
    }
    auto second = parse_hex4();
    if (!second) return fail(second.error());
    const std::uint32_t n2 = *second;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error_here(lone_surrogate(n1)));
    // Each half carries ten bits: D83D and DE00 give (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
    if (out != nullptr) text::append_utf8(*out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return {};
}

// Appends the decoded content to `out`, which may already hold text; with null it just finds the
// end. The index must be on the opening quote and ends up behind the closing one. After a fault
// `out` may hold part of the string.
Result<void> TextReader::parse_string_into(std::string* out) {
    ++index_;  // the opening quote
    const std::size_t content_start = out != nullptr ? out->size() : 0;
    bool check_utf8 = false;
    std::size_t chunk = index_;
    for (;;) {
        // Runs of plain bytes are copied in one piece.
        while (more()) {
            const auto c = static_cast<unsigned char>(at(index_));
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c >= 0x80) check_utf8 = true;
            ++index_;
        }
        if (!more()) return fail(error_here("EOF while parsing a string"));
        // The run is copied before the byte that ended it is handled, so that text in front of an
        // escape also comes out in front of it. The run may reach back across a refill, as the
        // token mark still lies on the opening quote.
        if (out != nullptr) out->append(text_.data() + (chunk - base_), index_ - chunk);
        const char c = at(index_);
        if (c == '"') {
            ++index_;
            break;
        }
        if (c == '\\') {
            ++index_;
            auto escaped = parse_escape(out);
            if (!escaped) return escaped;
            chunk = index_;
            continue;
        }
        // Stepping over the byte first puts it inside the reported position. A raw line feed is
        // thus reported at column 0 of the following line.
        ++index_;
        return fail(error_here(control_character_text));
    }
    // Covers what this call added, from `content_start` on. Without an `out` there is nothing to
    // look at, and `skip_string` checks the raw bytes.
    if (check_utf8) {
        const bool valid =
            out != nullptr
                ? text::is_utf8(std::string_view(*out).substr(content_start))
                : true;
        if (!valid) return fail(error_here("invalid unicode code point"));
    }
    return {};
}

Result<std::string> TextReader::parse_string() {
    std::string out;
    auto parsed = parse_string_into(&out);
    if (!parsed) return fail(std::move(parsed).error());
    return out;
}

Result<void> TextReader::skip_string() {
    const std::size_t start = index_;
    auto parsed = parse_string_into(nullptr);
    if (!parsed) return parsed;
    // Skipped strings are checked too, so that a skipped value is exactly a valid one.
    const std::string_view raw = text_.substr(start + 1 - base_, index_ - start - 2);
    // `raw` lies between the quotes with its escapes undecoded; they are ASCII and cannot change
    // the outcome.
    if (has_high_bytes(raw) && !text::is_utf8(raw)) return fail(error_here("invalid unicode code point"));
    return {};
}

// Reads a scalar to its end so that the message can name its value and the position lies behind
// it. If the scalar itself is malformed, that fault is returned in place of the type fault.
Error TextReader::invalid_type(std::string_view expected) {
    std::string found;
    const int c = peek();
    switch (c) {
        case 'n': {
            advance();
            auto rest = parse_keyword_rest("ull");
            if (!rest) return std::move(rest).error();
            found = "null";
            break;
        }
        case 't': {
            advance();
            auto rest = parse_keyword_rest("rue");
            if (!rest) return std::move(rest).error();
            found = "boolean `true`";
            break;
        }
        case 'f': {
            advance();
            auto rest = parse_keyword_rest("alse");
            if (!rest) return std::move(rest).error();
            found = "boolean `false`";
            break;
        }
        case '"': {
            auto text = parse_string();
            if (!text) return std::move(text).error();
            found = describe_string(*text);
            break;
        }
        // Containers are named without being consumed, so the position is in front of the bracket:
        // a `[` that opens the text gives column 0.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                auto number = parse_number();
                if (!number) return std::move(number).error();
                found = number->describe();
                break;
            }
            return error_at_peek("expected value");
    }
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    return error_here(message);
}

Result<void> TextReader::parse_colon() {
    const int c = peek();
    if (c == ':') {
        advance();
        return {};
    }
    if (c < 0) return fail(error_at_peek("EOF while parsing an object"));
    return fail(error_at_peek("expected `:`"));
}

Result<void> TextReader::enter() {
    // Bounds how deep `parse_value` and `skip_value` can recurse. A refused level is handed back
    // at once and the bracket stays unread; after success the caller returns the level with
    // `leave`.
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        return fail(error_at_peek("recursion limit exceeded"));
    }
    advance();
    return {};
}

// True leaves the index on the next element, false leaves it on the `]` for `end_array`. `first`
// belongs to the caller's loop and must start as true. In "[1,2]" the first call lets the 1
// through and clears the flag, the second consumes the comma, and the third sees the bracket.
Result<bool> TextReader::next_element(bool& first) {
    int c = peek();
    if (c == ']') return false;
    if (c == ',' && !first) {
        advance();
        c = peek();
    } else if (c >= 0) {
        // Before the first element even a comma is let through, so "[,1]" fails in the value
        // reader with "expected value".
        if (!first) return fail(error_at_peek("expected `,` or `]`"));
        first = false;
    } else {
        return fail(error_at_peek("EOF while parsing a list"));
    }
    if (c == ']') return fail(error_at_peek("trailing comma"));
    if (c < 0) return fail(error_at_peek("EOF while parsing a value"));
    return true;
}

// The same steps as `next_element`, with one more demand: true means that the index is on the
// opening quote of a key, which the string readers need.
Result<bool> TextReader::next_key(bool& first) {
    int c = peek();
    if (c == '}') return false;
    if (c == ',' && !first) {
        advance();
        c = peek();
    } else if (c >= 0) {
        if (!first) return fail(error_at_peek("expected `,` or `}`"));
        first = false;
    } else {
        return fail(error_at_peek("EOF while parsing an object"));
    }
    if (c == '"') return true;
    if (c == '}') return fail(error_at_peek("trailing comma"));
    if (c < 0) return fail(error_at_peek("EOF while parsing a value"));
    return fail(error_at_peek("key must be a string"));
}

// After `next_element` has said false the bracket is certain to be here. The other branches word
// the fault for a caller that stops asking earlier, for example after a fixed number of elements.
Result<void> TextReader::end_array() {
    const int c = peek();
    if (c == ']') {
        advance();
        return {};
    }
    if (c == ',') {
        advance();
        if (peek() == ']') return fail(error_at_peek("trailing comma"));
        return fail(error_at_peek("trailing characters"));
    }
    if (c < 0) return fail(error_at_peek("EOF while parsing a list"));
    return fail(error_at_peek("trailing characters"));
}

Result<void> TextReader::end_object() {
    const int c = peek();
    if (c == '}') {
        advance();
        return {};
    }
    if (c == ',') return fail(error_at_peek("trailing comma"));
    if (c < 0) return fail(error_at_peek("EOF while parsing an object"));
    return fail(error_at_peek("trailing characters"));
}

Result<void> TextReader::finish() {
    if (peek() >= 0) return fail(error_at_peek("trailing characters"));
    return {};
}

// Calls itself for elements and members, with `enter` limiting the depth. The first fault ends the
// whole read, and what was built so far is dropped.
Result<Value> TextReader::parse_value() {
    const int c = peek();
    switch (c) {
        case -1: return fail(error_at_peek("EOF while parsing a value"));
        case 'n': {
            advance();
            auto rest = parse_keyword_rest("ull");
            if (!rest) return fail(std::move(rest).error());
            return Value();
        }
        case 't': {
            advance();
            auto rest = parse_keyword_rest("rue");
            if (!rest) return fail(std::move(rest).error());
            return Value(true);
        }
        case 'f': {
            advance();
            auto rest = parse_keyword_rest("alse");
            if (!rest) return fail(std::move(rest).error());
            return Value(false);
        }
        case '"': {
            std::string text;
            auto parsed = parse_string_into(&text);
            if (!parsed) return fail(std::move(parsed).error());
            return Value(std::move(text));
        }
        case '[': {
            auto entered = enter();
            if (!entered) return fail(std::move(entered).error());
            Array items;
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) return fail(std::move(more).error());
                if (!*more) break;
                auto item = parse_value();
                if (!item) return item;
                items.push_back(std::move(*item));
            }
            leave();
            auto closed = end_array();
            if (!closed) return fail(std::move(closed).error());
            return Value(std::move(items));
        }
        case '{': {
            auto entered = enter();
            if (!entered) return fail(std::move(entered).error());
            std::vector<Member> members;
            bool first = true;
            for (;;) {
                auto more = next_key(first);
                if (!more) return fail(std::move(more).error());
                if (!*more) break;
                Member member;
                auto key = parse_string_into(&member.key);
                if (!key) return fail(std::move(key).error());
                auto colon = parse_colon();
                if (!colon) return fail(std::move(colon).error());
                auto item = parse_value();
                if (!item) return item;
                member.value = std::move(*item);
                members.push_back(std::move(member));
            }
            leave();
            auto closed = end_object();
            if (!closed) return fail(std::move(closed).error());
            // Repeated keys are all collected, in text order, and handed to `from_members`
            // together.
            return Value(Object::from_members(std::move(members)));
        }
        default: break;
    }
    if (c == '-' || is_digit(c)) {
        auto number = parse_number();
        if (!number) return fail(std::move(number).error());
        return number->to_value();
    }
    return fail(error_at_peek("expected value"));
}

Result<void> TextReader::skip_value() {
    // Walks the value with the same steps and faults as `parse_value` but keeps nothing, so
    // that skipping text of any shape allocates nothing for it.
    const int c = peek();
    switch (c) {
        case '"': return skip_string();
        case '[': {
            auto entered = enter();
            if (!entered) return entered;
            for (bool first = true;;) {
                auto more = next_element(first);
                if (!more) return fail(std::move(more).error());
                if (!*more) break;
                auto item = skip_value();
                if (!item) return item;
            }
            leave();
            return end_array();
        }
        case '{': {
            auto entered = enter();
            if (!entered) return entered;
            for (bool first = true;;) {
                auto more = next_key(first);
                if (!more) return fail(std::move(more).error());
                if (!*more) break;
                auto key = skip_string();
                if (!key) return key;
                auto colon = parse_colon();
                if (!colon) return colon;
                auto item = skip_value();
                if (!item) return item;
            }
            leave();
            return end_object();
        }
        default: break;
    }
    if (c == '-' || is_digit(c)) {
        // Converted although the result is dropped, so that "1e400" is refused here as it is in
        // `parse_value`.
        auto number = parse_number();
        if (!number) return fail(std::move(number).error());
        return {};
    }
    auto scalar = parse_value();  // null, true, false, or the fault at this place
    if (!scalar) return fail(std::move(scalar).error());
    return {};
}

Result<Value> parse(std::string_view text) {
    TextReader reader(text);
    auto value = reader.parse_value();
    if (!value) return value;
    auto finished = reader.finish();
    if (!finished) return fail(std::move(finished).error());
    return value;
}

// Gives the raw text of one member's value as a view into `text`, so the caller must keep that
// text alive. The whole text is validated even after the key was found. An absent key, or a valid
// text that is not an object, gives an empty optional and no fault.
Result<std::optional<std::string_view>> member_text(std::string_view text, std::string_view key) {
    TextReader reader(text);
    std::optional<std::string_view> found;
    if (reader.peek() == '{') {
        auto entered = reader.enter();
        if (!entered) return fail(std::move(entered).error());
        for (bool first = true;;) {
            auto more = reader.next_key(first);
            if (!more) return fail(std::move(more).error());
            if (!*more) break;
            auto name = reader.parse_string();
            if (!name) return fail(std::move(name).error());
            auto colon = reader.parse_colon();
            if (!colon) return fail(std::move(colon).error());
            // Skips white space, so that `start` is the first byte of the value itself.
            reader.peek();
            const std::size_t start = reader.index();
            auto skipped = reader.skip_value();
            if (!skipped) return fail(std::move(skipped).error());
            // A later member with the same key replaces an earlier one. In {"a": 1, "b": 2} the
            // value of b starts at 14 and the index ends at 15, which cuts out "2". `name` is
            // decoded, so a key written with escapes matches too.
            if (*name == key) found = text.substr(start, reader.index() - start);
        }
        reader.leave();
        auto closed = reader.end_object();
        if (!closed) return fail(std::move(closed).error());
    } else {
        auto skipped = reader.skip_value();
        if (!skipped) return fail(std::move(skipped).error());
    }
    auto finished = reader.finish();
    if (!finished) return fail(std::move(finished).error());
    return found;
}

}  // namespace zandrel_vocrest_json
