/*
 * Holds JSON values as a tagged variant and turns numbers and values into text. An object is a
 * list of members kept sorted by key with no duplicates, so lookups are binary searches and
 * equality ignores insertion order. Reading a value as the wrong kind yields zero, an empty
 * container or a shared null, while the mutable accessors replace the value with the requested
 * kind. Number text takes one path: special values first, then an exact integer route for short
 * doubles, then the standard library's shortest digits, with one layout function choosing plain or
 * exponent notation.
 */
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_json/short_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "number_text.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_json {

namespace {

// Const lookups return references, so a miss needs an object that outlives the call. This one is
// built on first use and shared by later misses.
const Value& shared_null() {
    static const Value null;
    return null;
}

const std::string& shared_empty_string() {
    static const std::string empty;
    return empty;
}

const Array& shared_empty_array() {
    static const Array empty;
    return empty;
}

const Object& shared_empty_object() {
    static const Object empty;
    return empty;
}

// Compares views, so a search by string_view builds no temporary string. The order must match the
// sort in from_members, or the binary searches miss keys that are present.
bool key_less(const Member& member, std::string_view key) {
    return std::string_view(member.key) < key;
}

// Lays out the shortest digits of a number into `out` (at least 48 bytes) and returns the
// length. `digits` holds the significant digits and the value is 0.digits * 10^point. Plain
// notation is used while the number fits within `max_point` integer digits or has fewer than
// `-min_point` leading zeros; otherwise exponent notation ("1e21", "1.5e-7").
std::size_t lay_out(char* out, bool negative, const char* digits, int length, int point,
                    int max_point, int min_point) {
    char* p = out;
    if (negative) *p++ = '-';
    // The number is an integer: digits "12" with point 4 are padded to "1200.0". The added ".0"
    // keeps it readable as floating point.
    if (point >= length && point <= max_point) {
        std::memcpy(p, digits, static_cast<std::size_t>(length));
        p += length;
        for (int i = length; i < point; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
    } else if (point > 0 && point <= max_point) {
        // The point falls inside the digits: "12345" with point 2 gives "12.345".
        std::memcpy(p, digits, static_cast<std::size_t>(point));
        p += point;
        *p++ = '.';
        std::memcpy(p, digits + point, static_cast<std::size_t>(length - point));
        p += length - point;
    } else if (point > min_point && point <= 0) {
        *p++ = '0';
        *p++ = '.';
        // One zero for each step of point below 0: digits "15" with point -1 give "0.015".
        for (int i = point; i < 0; ++i) *p++ = '0';
        std::memcpy(p, digits, static_cast<std::size_t>(length));
        p += length;
    } else {
        *p++ = digits[0];
        if (length > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, static_cast<std::size_t>(length - 1));
            p += length - 1;
        }
        *p++ = 'e';
        // Scientific form puts one digit before the point, whereas point counts from 0.digits,
        // hence the minus one: "15" with point -6 becomes "1.5e-7".
        int exponent = point - 1;
        if (exponent < 0) {
            *p++ = '-';
            exponent = -exponent;
        }
        // Digits come out lowest first and are then copied backwards. The do loop writes at least
        // one digit even for exponent 0.
        char reversed[8];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + exponent % 10);
            exponent /= 10;
        } while (exponent > 0);
        while (n > 0) *p++ = reversed[--n];
    }
    return static_cast<std::size_t>(p - out);
}

// A double whose exact decimal value has at most 15 significant digits (every float-sized
// value of moderate range, every short binary fraction, every integer below 10^15) is written
// from those digits directly: no other decimal of at most that many digits lies within half a
// unit of the last place (the digits are at least 10^-15 of the value apart, a double's half
// unit at most 2^-53 of it), so they are the shortest round-trip digits the standard library
// would give. Returns 0 for every other value.
std::size_t format_exact_decimal(char* out, double number, int max_point, int min_point) {
    constexpr std::uint64_t limit = 1'000'000'000'000'000u;  // 10^15
    std::uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) return 0;  // zero, subnormal or not finite
    // Restores the leading one bit that a normal double leaves implicit. It also makes the
    // mantissa nonzero, which the count of trailing zeros below requires, as its result for 0 is
    // undefined.
    std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    int exponent = biased - 1075;  // number = mantissa * 2^exponent
    const int zeros = __builtin_ctzll(mantissa);
    // Making the mantissa odd gives the smallest power of two in the denominator, and so the
    // fewest decimal digits: 1.5 becomes 3 * 2^-1.
    mantissa >>= zeros;
    exponent += zeros;
    std::uint64_t digits_value = 0;  // number = digits_value * 10^-fraction_digits
    int fraction_digits = 0;
    if (exponent >= 0) {
        // The exponent test comes first because shifting a 64-bit number by 64 or more is
        // undefined. Since 10^15 is below 2^50, it turns away nothing that could have fitted.
        // Comparing against the shifted limit avoids an overflow in the next line.
        if (exponent > 50 || mantissa > (limit - 1) >> exponent) return 0;
        digits_value = mantissa << exponent;
    } else {
        // mantissa * 2^-p = mantissa * 5^p / 10^p
        fraction_digits = -exponent;
        // 5^22 already exceeds 10^15, so longer fractions cannot fit, and the loop below stays
        // short.
        if (fraction_digits > 22) return 0;
        digits_value = mantissa;
        for (int i = 0; i < fraction_digits; ++i) {
            // Tested before multiplying, so the product stays below the limit and cannot wrap. For
            // 0.375 = 3 * 2^-3 the loop goes 3, 15, 75, 375.
            if (digits_value > (limit - 1) / 5) return 0;
            digits_value *= 5;
        }
    }
    if (digits_value >= limit) return 0;
    char digits[24];
    int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, digits_value).ptr - digits);
    // Must be computed before trailing zeros are trimmed, because those zeros still count as
    // places. 1200 has point 4 and then keeps only "12"; 0.015625 has digits 15625, six fraction
    // digits and point -1.
    int point = length - fraction_digits;
    while (length > 1 && digits[length - 1] == '0') --length;  // an integer's trailing zeros
    return lay_out(out, std::signbit(number), digits, length, point, max_point, min_point);
}

template <typename F>
std::size_t format_shortest(char* out, F number, int max_point, int min_point) {
    // JSON has no notation for infinities or NaN, so they are written as null.
    if (!std::isfinite(number)) {
        std::memcpy(out, "null", 4);
        return 4;
    }
    // Zero has no significant digits to lay out and the exact route refuses it, so it is handled
    // here. The comparison also holds for negative zero; only the sign bit tells them apart.
    if (number == F(0)) {
        if (std::signbit(number)) {
            std::memcpy(out, "-0.0", 4);
            return 4;
        }
        std::memcpy(out, "0.0", 3);
        return 3;
    }
    // Doubles only. A return of 0 means the exact route declined, as for 0.1, whose binary value
    // has a long decimal expansion, and nothing was written to out.
    if constexpr (std::is_same_v<F, double>) {
        if (const std::size_t length = format_exact_decimal(out, number, max_point, min_point)) return length;
    }
    // Shortest round-trip digits in scientific form ("-1.2345e+02"), laid out anew. (The
    // scientific form is the quickest that the standard library gives.)
    char buffer[64];
    // The overload for F matters: a float gets the digits that identify it among floats, so 0.1f
    // gives "1e-01" and not the longer digits of its double value.
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific).ptr;
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[32];
    int length = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[length++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p < end) {
        ++p;
        bool exponent_negative = false;
        if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
        for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
        if (exponent_negative) exponent = -exponent;
    }
    // One is added because the text has the form d.ddd while lay_out expects 0.dddd: "-1.2345e+02"
    // gives digits "12345" and point 3, so "-123.45".
    return lay_out(out, negative, digits, length, exponent + 1, max_point, min_point);
}

}  // namespace

// ---- Object -----------------------------------------------------------------

Object::Object(std::initializer_list<Member> members)
    : Object(from_members(std::vector<Member>(members))) {}

// Establishes the order and uniqueness that the other methods rely on. The sort must be stable,
// since equal keys then stay in input order and the last one given wins: b=1, a=2, b=3 becomes
// a=2, b=3.
Object Object::from_members(std::vector<Member> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Keep the last of each run of equal keys.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        // Skipped when nothing has been dropped yet, which avoids moving a member onto itself.
        // Later members are still unmoved, so the comparison with the next key stays valid.
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
    }
    members.resize(kept);
    Object object;
    object.members_ = std::move(members);
    return object;
}

// lower_bound finds the first key not less than the one sought, so a hit still needs the equality
// test. The pointer stays good only until members are inserted or erased.
const Value* Object::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it == members_.end() || it->key != key) return nullptr;
    return &it->value;
}

Value* Object::find(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it == members_.end() || it->key != key) return nullptr;
    return &it->value;
}

// A missing key is added with a default value at its sorted position. That shifts later members
// and may reallocate, so references and iterators taken earlier must not be used afterwards.
Value& Object::operator[](std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it != members_.end() && it->key == key) return it->value;
    it = members_.insert(it, Member{std::string(key), Value()});
    return it->value;
}

// The value is taken by copy or move before the slot is looked up, so it may come from this same
// object even if the insertion relocates the members.
Value& Object::insert_or_assign(std::string_view key, Value value) {
    Value& slot = (*this)[key];
    slot = std::move(value);
    return slot;
}

bool Object::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it == members_.end() || it->key != key) return false;
    members_.erase(it);
    return true;
}

// Iteration runs in ascending key order, not insertion order, and the JSON writer emits members in
// that order too.
Object::iterator Object::begin() { return members_.begin(); }
Object::iterator Object::end() { return members_.end(); }
Object::const_iterator Object::begin() const { return members_.begin(); }
Object::const_iterator Object::end() const { return members_.end(); }

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

// ---- Value ------------------------------------------------------------------

Value::Value(const Value&) = default;
Value& Value::operator=(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;

Value::Value(Array items) : data_(std::move(items)) {}
Value::Value(Object members) : data_(std::move(members)) {}

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

Value Value::object(std::initializer_list<Member> members) { return Value(Object(members)); }

// No conversion takes place: a number or a string reads as false, whatever it holds.
bool Value::as_bool() const {
    const bool* b = std::get_if<bool>(&data_);
    return b != nullptr && *b;
}

// Out-of-range numbers clamp instead of wrapping: an unsigned 2^63 reads as 2^63 - 1. Kinds that
// are not numbers, strings included, read as 0.
std::int64_t Value::as_i64() const {
    using zandrel_vocrest_math::numeric::saturating_cast;
    switch (kind()) {
        case Kind::int64: return std::get<std::int64_t>(data_);
        case Kind::uint64: {
            const std::uint64_t u = std::get<std::uint64_t>(data_);
            return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(u);
        }
        case Kind::float64: return saturating_cast<std::int64_t>(std::get<double>(data_));
        default: return 0;
    }
}

std::uint64_t Value::as_u64() const {
    using zandrel_vocrest_math::numeric::saturating_cast;
    switch (kind()) {
        case Kind::int64: return 0;
        case Kind::uint64: return std::get<std::uint64_t>(data_);
        case Kind::float64: return saturating_cast<std::uint64_t>(std::get<double>(data_));
        default: return 0;
    }
}

// Integers beyond 2^53 may be rounded: 2^53 + 1 reads as 2^53.
double Value::as_f64() const {
    switch (kind()) {
        case Kind::int64: return static_cast<double>(std::get<std::int64_t>(data_));
        case Kind::uint64: return static_cast<double>(std::get<std::uint64_t>(data_));
        case Kind::float64: return std::get<double>(data_);
        default: return 0.0;
    }
}

const std::string& Value::as_string() const {
    const std::string* s = std::get_if<std::string>(&data_);
    return s != nullptr ? *s : shared_empty_string();
}

const Array& Value::as_array() const {
    const Array* a = std::get_if<Array>(&data_);
    return a != nullptr ? *a : shared_empty_array();
}

const Object& Value::as_object() const {
    const Object* o = std::get_if<Object>(&data_);
    return o != nullptr ? *o : shared_empty_object();
}

// Unlike the const overload, this discards a value of another kind and starts an empty array.
// Constness of the caller's Value picks the overload, so a plain read through a non-const Value
// can overwrite it.
Array& Value::as_array() {
    if (!is_array()) data_ = Array();
    return std::get<Array>(data_);
}

Object& Value::as_object() {
    if (!is_object()) data_ = Object();
    return std::get<Object>(data_);
}

std::string& Value::as_string() {
    if (!is_string()) data_ = std::string();
    return std::get<std::string>(data_);
}


const Value* Value::find(std::string_view key) const {
    const Object* o = if_object();
    return o != nullptr ? o->find(key) : nullptr;
}

Value* Value::find(std::string_view key) {
    Object* o = if_object();
    return o != nullptr ? o->find(key) : nullptr;
}

// Turns a non-object into an empty object first, then adds the key if missing, so chained
// subscripts build nested objects.
Value& Value::operator[](std::string_view key) { return as_object()[key]; }

// A missing key, a non-object and a stored null look alike here; find tells them apart by
// returning a null pointer for the first two.
const Value& Value::operator[](std::string_view key) const {
    const Value* found = find(key);
    return found != nullptr ? *found : shared_null();
}

const Value& Value::at(std::size_t index) const {
    const Array* a = if_array();
    return a != nullptr && index < a->size() ? (*a)[index] : shared_null();
}


void Value::push_back(Value item) { as_array().push_back(std::move(item)); }

// Counts elements or members; scalars give 0, and so does a string of any length.
std::size_t Value::size() const {
    if (const Array* a = if_array()) return a->size();
    if (const Object* o = if_object()) return o->size();
    return 0;
}

// Kinds must match as well as contents: an integer 1 and a float 1.0 differ, and a NaN is unequal
// even to itself.
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

// ---- descriptions and number text -------------------------------------------

std::string describe_float(double number) {
    std::string out = "floating point `";
    append_f64(out, number);
    out += '`';
    return out;
}

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    for (const char c : text) {
        // Plain char may be signed, in which case UTF-8 bytes from 0x80 up would be negative and
        // pass the test for control bytes. As unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    constexpr const char* hex = zandrel_vocrest_math::text::hex_digits;
                    out += "\\u{";
                    if (byte >= 0x10) out += hex[byte >> 4];
                    out += hex[byte & 0xf];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string describe(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::int64: return "integer `" + std::to_string(value.as_i64()) + "`";
        case Value::Kind::uint64: return "integer `" + std::to_string(value.as_u64()) + "`";
        case Value::Kind::float64: return describe_float(value.as_f64());
        case Value::Kind::string: return describe_string(value.as_string());
        case Value::Kind::array: return "sequence";
        case Value::Kind::object: return "map";
    }
    return "null";
}

namespace number_text {

// Plain notation up to 16 (double) or 13 (float) integer digits and down to 4 or 5 leading
// zeros after the point; exponent notation beyond.
std::size_t format_double(char* out, double number) { return format_shortest(out, number, 16, -5); }
std::size_t format_float(char* out, float number) { return format_shortest(out, number, 13, -6); }

}  // namespace number_text

void append_f64(std::string& out, double number) {
    char text[number_text::max_length];
    out.append(text, number_text::format_double(text, number));
}

void append_f32(std::string& out, float number) {
    char text[number_text::max_length];
    out.append(text, number_text::format_float(text, number));
}

std::string format_f64(double number) {
    std::string out;
    append_f64(out, number);
    return out;
}

// Drops the ".0" of whole numbers in plain notation: "3.0" becomes "3" and "-0.0" becomes "-0",
// while "1.5" and "1e16" stay as they are.
std::string format_short(double number) {
    std::string text = format_f64(number);
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

std::string format_f32(float number) {
    std::string out;
    append_f32(out, number);
    return out;
}

// Converting a double outside the float range is undefined in C++, so those cases are settled by
// comparison before the cast. A NaN fails each comparison and reaches the cast.
float narrow_to_f32(double number) {
    constexpr double largest = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two rounds up to infinity
    // (ties to even: the largest float has an odd significand).
    constexpr double overflow_edge = largest + 0x1p103;
    if (number >= overflow_edge) return std::numeric_limits<float>::infinity();
    if (number <= -overflow_edge) return -std::numeric_limits<float>::infinity();
    // Between the largest float and the overflow edge, rounding to nearest goes back down to the
    // largest float.
    if (number > largest) return std::numeric_limits<float>::max();
    if (number < -largest) return -std::numeric_limits<float>::max();
    return static_cast<float>(number);
}

}  // namespace zandrel_vocrest_json
