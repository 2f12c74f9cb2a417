// The record layer's codecs: generic code that reads a described record (record_fields.h)
// from text or from a generic value, writes it, and builds its JSON Schema (schema.h).
//
// Sections: codecs by kind · records · enumerations · public functions
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_json {

// ---- messages -----------------------------------------------------------------

namespace messages {

/// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);
/// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
/// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
/// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);
/// "unknown field `{key}`, expected {names}" or "..., there are no fields"
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
/// "unknown variant `{name}`, expected {names}" or "..., there are no variants"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
/// "unknown field `{key}`, did you mean `{near}`?" when one of `names` looks like what was
/// meant, else as `unknown_field`.
std::string unknown_field_naming_nearest(std::string_view key, std::span<const std::string_view> names);
/// "`{key}` out of range {minimum} to {maximum}: {found}"
std::string out_of_range(std::string_view key, std::string_view found, double minimum, double maximum);
/// "`{path}` held to {bound}: {found}"
std::string held_to_range(std::string_view path, std::string_view found, double bound);
/// A number as messages show it: the shortest text that reads back at the number's own width,
/// without ".0" after whole numbers.
std::string number(double value);
std::string number(float value);
/// "missing field `{key}`"
std::string missing_field(std::string_view key);
/// "duplicate field `{key}`"
std::string duplicate_field(std::string_view key);
/// "struct {name} with {count} elements"
std::string struct_with_elements(std::string_view name, std::size_t count);

}  // namespace messages

// ---- codecs by kind ---------------------------------------------------------

// `Codec<M>` (declared in record_fields.h) is specialised below for every kind; further types
// may add their own specialisation with the same five functions.

template <typename T>
concept HasRecord = requires { Record<T>::name; };
template <typename T>
concept HasEnum = requires { Enum<T>::names; };

namespace detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

inline Result<void> fail_text(std::string message) {
    return zandrel_vocrest_math::fail(std::move(message));
}

/// Enters the object that holds a variant, `{"name": ...`, and reads the variant's name.
inline Result<std::string> enter_variant(TextReader& r) {
    using zandrel_vocrest_math::fail;
    auto entered = r.enter();
    if (!entered) return fail(std::move(entered).error());
    const int k = r.peek();
    if (k != '"') {
        if (k < 0) return fail(r.error_at_peek("EOF while parsing a value"));
        return fail(r.invalid_type("variant identifier"));
    }
    return r.parse_string();
}

/// Leaves the object of a variant after its content: its closing brace, and nothing before it.
inline Result<void> leave_variant(TextReader& r) {
    using zandrel_vocrest_math::fail;
    r.leave();
    const int end = r.peek();
    if (end == '}') {
        r.advance();
        return {};
    }
    if (end < 0) return fail(r.error_here("EOF while parsing an object"));
    return fail(r.error_here("expected value"));
}

/// Expected text of an integer type in messages, and its schema format.
template <typename I>
std::string_view integer_name(const FieldFlags& flags) {
    if constexpr (std::is_unsigned_v<I>) {
        if constexpr (sizeof(I) == 1) return "u8";
        else if constexpr (sizeof(I) == 2) return "u16";
        else if constexpr (sizeof(I) == 4) return "u32";
        else return flags.usize ? "usize" : "u64";
    } else {
        if constexpr (sizeof(I) == 1) return "i8";
        else if constexpr (sizeof(I) == 2) return "i16";
        else if constexpr (sizeof(I) == 4) return "i32";
        else return "i64";
    }
}

template <typename I>
std::string_view integer_format(const FieldFlags& flags) {
    if constexpr (std::is_unsigned_v<I>) {
        if constexpr (sizeof(I) == 1) return "uint8";
        else if constexpr (sizeof(I) == 2) return "uint16";
        else if constexpr (sizeof(I) == 4) return "uint32";
        else return flags.usize ? "uint" : "uint64";
    } else {
        if constexpr (sizeof(I) == 1) return "int8";
        else if constexpr (sizeof(I) == 2) return "int16";
        else if constexpr (sizeof(I) == 4) return "int32";
        else return "int64";
    }
}

/// Converts a read number into integer type `I`, or gives the error text.
template <typename I>
Result<I> integer_from(const Number& number, const FieldFlags& flags) {
    const std::string_view name = integer_name<I>(flags);
    switch (number.kind) {
        case Number::Kind::uint64:
            if (number.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return zandrel_vocrest_math::fail(messages::invalid_value(number.describe(), name));
            return static_cast<I>(number.u);
        case Number::Kind::int64:
            if constexpr (std::is_unsigned_v<I>) {
                return zandrel_vocrest_math::fail(messages::invalid_value(number.describe(), name));
            } else {
                if (number.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
                    return zandrel_vocrest_math::fail(
                        messages::invalid_value(number.describe(), name));
                return static_cast<I>(number.i);
            }
        case Number::Kind::float64: break;
    }
    return zandrel_vocrest_math::fail(messages::invalid_type(number.describe(), name));
}

inline Number number_of(const Value& value) {
    Number n;
    if (value.is_u64()) {
        n.kind = Number::Kind::uint64;
        n.u = value.as_u64();
    } else if (value.is_i64()) {
        n.kind = Number::Kind::int64;
        n.i = value.as_i64();
    } else {
        n.kind = Number::Kind::float64;
        n.d = value.as_f64();
    }
    return n;
}

template <typename F>
F float_from(const Number& number) {
    double d = 0.0;
    switch (number.kind) {
        case Number::Kind::uint64: d = static_cast<double>(number.u); break;
        case Number::Kind::int64: d = static_cast<double>(number.i); break;
        case Number::Kind::float64: d = number.d; break;
    }
    if constexpr (std::is_same_v<F, float>) {
        // An integer rounds straight to the nearest float, a double is narrowed.
        if (number.kind == Number::Kind::uint64) return static_cast<float>(number.u);
        if (number.kind == Number::Kind::int64) return static_cast<float>(number.i);
        return narrow_to_f32(d);
    } else {
        return d;
    }
}

template <typename F>
F float_for_null(NullFloat rule) {
    return rule == NullFloat::nan ? std::numeric_limits<F>::quiet_NaN()
                                  : std::numeric_limits<F>::infinity();
}

/// The schema of a reference: {"$ref": "#/definitions/Name"}.
Value reference_schema(std::string_view name);

/// Adds the field's range to a number's schema as "minimum" and "maximum" (a bound that is
/// already tighter, such as an unsigned integer's 0, stays).
void add_range(Value& schema, const FieldFlags& flags);

/// A number found outside its range: its text and the range it leaves.
struct Outside {
    std::string found;
    double minimum = 0.0;
    double maximum = 0.0;
};

template <typename M>
inline constexpr bool is_pair_v = false;
template <typename A, typename B>
inline constexpr bool is_pair_v<std::pair<A, B>> = true;
template <typename E>
inline constexpr bool is_pair_v<std::array<E, 2>> = true;
/// A pair of two numbers.
template <typename M>
inline constexpr bool is_number_pair_v = false;
template <typename A, typename B>
inline constexpr bool is_number_pair_v<std::pair<A, B>> = std::is_arithmetic_v<A> && std::is_arithmetic_v<B>;
template <typename E>
inline constexpr bool is_number_pair_v<std::array<E, 2>> = std::is_arithmetic_v<E>;

/// The first number in `value` (the value itself, an optional's content, each element of a
/// list or array, each number of a pair with its own range) that lies outside the field's
/// range; NaN counts as outside unless the field reads null as NaN.
template <typename M>
std::optional<Outside> outside_range(const M& value, const FieldFlags& flags) {
    if constexpr (std::is_arithmetic_v<M> && !std::is_same_v<M, bool>) {
        const double d = static_cast<double>(value);
        const bool inside = std::isnan(d) ? flags.null_float == NullFloat::nan
                                          : d >= flags.minimum && d <= flags.maximum;
        if (inside) return std::nullopt;
        if constexpr (std::is_floating_point_v<M>) return Outside{messages::number(value), flags.minimum, flags.maximum};
        else return Outside{std::to_string(value), flags.minimum, flags.maximum};
    } else if constexpr (is_optional<M>::value) {
        if (!value) return std::nullopt;
        return outside_range(*value, flags);
    } else if constexpr (is_pair_v<M>) {
        if (auto found = outside_range(std::get<0>(value), flags.first_of_pair())) return found;
        return outside_range(std::get<1>(value), flags.second_of_pair());
    } else if constexpr (requires { value.begin(); value.end(); typename M::value_type; } &&
                         !std::is_same_v<M, std::string>) {
        for (const auto& element : value)
            if (auto found = outside_range(element, flags)) return found;
        return std::nullopt;
    } else {
        return std::nullopt;
    }
}

}  // namespace detail

/// Collects the definitions of a schema: each named record and enumeration once.
class SchemaBuilder {
public:
    /// {"$ref": "#/definitions/Name"}; adds the definition on first use.
    template <typename U>
    Value reference();
    /// The same for a definition made by `make_definition()` under `name`.
    template <typename Fn>
    Value reference_named(std::string_view name, Fn&& make_definition);

    const Object& definitions() const { return definitions_; }

private:
    Object definitions_;
};

template <>
struct Codec<bool> {
    static Result<void> from_value(const Value& v, bool& out, const FieldFlags&) {
        if (!v.is_bool()) return detail::fail_text(messages::invalid_type(describe(v), "a boolean"));
        out = v.as_bool();
        return {};
    }
    static Result<void> from_text(TextReader& r, bool& out, const FieldFlags&) {
        const int c = r.peek();
        if (c == 't' || c == 'f') {
            r.advance();
            auto rest = r.parse_keyword_rest(c == 't' ? "rue" : "alse");
            if (!rest) return rest;
            out = c == 't';
            return {};
        }
        if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
        return zandrel_vocrest_math::fail(r.invalid_type("a boolean"));
    }
    static Value to_value(bool b, const FieldFlags&) { return Value(b); }
    static void write(TextWriter& w, bool b, const FieldFlags&) { w.boolean(b); }
    static Value schema(SchemaBuilder&, const FieldFlags&) {
        return Value::object({{"type", "boolean"}});
    }
};

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                 !std::is_same_v<I, char>>> {
    static Result<void> from_value(const Value& v, I& out, const FieldFlags& flags) {
        if (!v.is_number())
            return detail::fail_text(
                messages::invalid_type(describe(v), detail::integer_name<I>(flags)));
        auto n = detail::integer_from<I>(detail::number_of(v), flags);
        if (!n) return zandrel_vocrest_math::fail(std::move(n).error());
        out = *n;
        return {};
    }
    static Result<void> from_text(TextReader& r, I& out, const FieldFlags& flags) {
        const int c = r.peek();
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto number = r.parse_number();
            if (!number) return zandrel_vocrest_math::fail(std::move(number).error());
            auto n = detail::integer_from<I>(*number, flags);
            if (!n) return zandrel_vocrest_math::fail(r.error_here(n.error().message));
            out = *n;
            return {};
        }
        if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
        return zandrel_vocrest_math::fail(r.invalid_type(detail::integer_name<I>(flags)));
    }
    static Value to_value(I i, const FieldFlags&) { return Value(i); }
    static void write(TextWriter& w, I i, const FieldFlags&) {
        if constexpr (std::is_signed_v<I>)
            w.integer(static_cast<std::int64_t>(i));
        else
            w.unsigned_integer(static_cast<std::uint64_t>(i));
    }
    static Value schema(SchemaBuilder&, const FieldFlags& flags) {
        Value s = Value::object(
            {{"type", "integer"}, {"format", std::string(detail::integer_format<I>(flags))}});
        if constexpr (std::is_unsigned_v<I>) s["minimum"] = 0.0;
        detail::add_range(s, flags);
        return s;
    }
};

template <typename F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static_assert(std::is_same_v<F, float> || std::is_same_v<F, double>);
    static constexpr std::string_view name = std::is_same_v<F, float> ? "f32" : "f64";

    static Result<void> from_value(const Value& v, F& out, const FieldFlags& flags) {
        if (v.is_number()) {
            const Number number = detail::number_of(v);
            out = detail::float_from<F>(number);
            // A finite number beyond the field's width is refused even where null reads as
            // NaN or infinity: it would be written back as null, another value.
            const bool overflows = number.kind != Number::Kind::float64 || std::isfinite(number.d);
            if (!std::isfinite(out) && (flags.null_float == NullFloat::refused || overflows))
                return detail::fail_text(out_of_range(v));
            return {};
        }
        if (v.is_null() && flags.null_float != NullFloat::refused) {
            out = detail::float_for_null<F>(flags.null_float);
            return {};
        }
        return detail::fail_text(messages::invalid_type(describe(v), name));
    }
    static Result<void> from_text(TextReader& r, F& out, const FieldFlags& flags) {
        const int c = r.peek();
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto number = r.parse_number();
            if (!number) return zandrel_vocrest_math::fail(std::move(number).error());
            out = detail::float_from<F>(*number);
            // A 32-bit field given a number beyond its range would read as an infinity that
            // the field could not write back (it writes null, which reads as NaN or not at
            // all): refused here, for every record alike, whatever null reads as.
            if (!std::isfinite(out)) return zandrel_vocrest_math::fail(r.error_here(out_of_range(Value(number->d))));
            return {};
        }
        if (c == 'n' && flags.null_float != NullFloat::refused) {
            r.advance();
            auto rest = r.parse_keyword_rest("ull");
            if (!rest) return rest;
            out = detail::float_for_null<F>(flags.null_float);
            return {};
        }
        if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
        return zandrel_vocrest_math::fail(r.invalid_type(name));
    }
    static std::string out_of_range(const Value& v) { return messages::invalid_value(describe(v), name); }

    static Value to_value(F f, const FieldFlags&) {
        if (!std::isfinite(f)) return Value();
        return Value(static_cast<double>(f));
    }
    static void write(TextWriter& w, F f, const FieldFlags& flags) {
        if constexpr (std::is_same_v<F, float>)
            w.number_f32(f);
        else
            w.number(f);
        // Written as null, which this field would not read back.
        if (!std::isfinite(f) && flags.null_float == NullFloat::refused) w.refuse("non-finite number");
    }
    static Value schema(SchemaBuilder&, const FieldFlags& flags) {
        Value s = Value::object({{"type", "number"}, {"format", std::is_same_v<F, float> ? "float" : "double"}});
        detail::add_range(s, flags);
        return s;
    }
};

template <>
struct Codec<std::string> {
    static Result<void> from_value(const Value& v, std::string& out, const FieldFlags&) {
        if (!v.is_string()) return detail::fail_text(messages::invalid_type(describe(v), "a string"));
        out = v.as_string();
        return {};
    }
    static Result<void> from_text(TextReader& r, std::string& out, const FieldFlags&) {
        const int c = r.peek();
        if (c == '"') {
            auto text = r.parse_string();
            if (!text) return zandrel_vocrest_math::fail(std::move(text).error());
            out = std::move(*text);
            return {};
        }
        if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
        return zandrel_vocrest_math::fail(r.invalid_type("a string"));
    }
    static Value to_value(const std::string& s, const FieldFlags&) { return Value(s); }
    static void write(TextWriter& w, const std::string& s, const FieldFlags&) {
        w.string(s);
        // The reader refuses such text, so what is written would not open again.
        if (!zandrel_vocrest_math::text::is_utf8(s)) w.refuse("text that is not utf-8");
    }
    static Value schema(SchemaBuilder&, const FieldFlags&) {
        return Value::object({{"type", "string"}});
    }
};

/// A file path: a string in JSON ("path string" in messages). Paths that are not valid
/// UTF-8 are written with U+FFFD in place of the bytes that do not fit.
template <>
struct Codec<std::filesystem::path> {
    static Result<void> from_value(const Value& v, std::filesystem::path& out, const FieldFlags&);
    static Result<void> from_text(TextReader& r, std::filesystem::path& out, const FieldFlags&);
    static Value to_value(const std::filesystem::path& p, const FieldFlags&);
    static void write(TextWriter& w, const std::filesystem::path& p, const FieldFlags& flags);
    static Value schema(SchemaBuilder&, const FieldFlags&) {
        return Value::object({{"type", "string"}});
    }
};

/// Any JSON value, taken as it stands.
template <>
struct Codec<Value> {
    static Result<void> from_value(const Value& v, Value& out, const FieldFlags&) {
        out = v;
        return {};
    }
    static Result<void> from_text(TextReader& r, Value& out, const FieldFlags&) {
        auto v = r.parse_value();
        if (!v) return zandrel_vocrest_math::fail(std::move(v).error());
        out = std::move(*v);
        return {};
    }
    static Value to_value(const Value& v, const FieldFlags&) { return v; }
    static void write(TextWriter& w, const Value& v, const FieldFlags&) { w.value(v); }
    static Value schema(SchemaBuilder&, const FieldFlags&) { return Value(true); }
};

namespace detail {
/// The schema of an optional value: "null" added to the inner type, or an "anyOf".
Value optional_schema(Value inner);
}  // namespace detail

template <typename T>
struct Codec<std::optional<T>> {
    static Result<void> from_value(const Value& v, std::optional<T>& out, const FieldFlags& flags) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        T inner{};
        auto read = Codec<T>::from_value(v, inner, flags);
        if (!read) return read;
        out = std::move(inner);
        return {};
    }
    static Result<void> from_text(TextReader& r, std::optional<T>& out, const FieldFlags& flags) {
        if (r.peek() == 'n') {
            r.advance();
            auto rest = r.parse_keyword_rest("ull");
            if (!rest) return rest;
            out.reset();
            return {};
        }
        T inner{};
        auto read = Codec<T>::from_text(r, inner, flags);
        if (!read) return read;
        out = std::move(inner);
        return {};
    }
    static Value to_value(const std::optional<T>& v, const FieldFlags& flags) {
        return v ? Codec<T>::to_value(*v, flags) : Value();
    }
    static void write(TextWriter& w, const std::optional<T>& v, const FieldFlags& flags) {
        if (v)
            Codec<T>::write(w, *v, flags);
        else
            w.null();
    }
    static Value schema(SchemaBuilder& b, const FieldFlags& flags) {
        return detail::optional_schema(Codec<T>::schema(b, flags));
    }
};

template <typename T, typename A>
struct Codec<std::vector<T, A>> {
    using Vec = std::vector<T, A>;
    static Result<void> from_value(const Value& v, Vec& out, const FieldFlags& flags) {
        const Array* items = v.if_array();
        if (items == nullptr) return detail::fail_text(messages::invalid_type(describe(v), "a sequence"));
        out.clear();
        out.reserve(items->size());
        for (const Value& item : *items) {
            T element{};
            auto read = Codec<T>::from_value(item, element, flags);
            if (!read) return read;
            out.push_back(std::move(element));
        }
        return {};
    }
    static Result<void> from_text(TextReader& r, Vec& out, const FieldFlags& flags) {
        const int c = r.peek();
        if (c != '[') {
            if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
            return zandrel_vocrest_math::fail(r.invalid_type("a sequence"));
        }
        auto entered = r.enter();
        if (!entered) return entered;
        out.clear();
        bool first = true;
        for (;;) {
            auto more = r.next_element(first);
            if (!more) return zandrel_vocrest_math::fail(std::move(more).error());
            if (!*more) break;
            T element{};
            auto read = Codec<T>::from_text(r, element, flags);
            if (!read) return read;
            out.push_back(std::move(element));
        }
        r.leave();
        return r.end_array();
    }
    static Value to_value(const Vec& v, const FieldFlags& flags) {
        Array items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(Codec<T>::to_value(item, flags));
        return Value(std::move(items));
    }
    static void write(TextWriter& w, const Vec& v, const FieldFlags& flags) {
        w.begin_array();
        for (const auto& item : v) Codec<T>::write(w, item, flags);
        w.end_array();
    }
    static Value schema(SchemaBuilder& b, const FieldFlags& flags) {
        return Value::object({{"type", "array"}, {"items", Codec<T>::schema(b, flags)}});
    }
};

/// Text keys to values: a JSON object ("a map" in messages), written with its keys in
/// byte order. In text, a key given twice keeps its last value.
template <typename T, typename C, typename A>
struct Codec<std::map<std::string, T, C, A>> {
    using Map = std::map<std::string, T, C, A>;
    static Result<void> from_value(const Value& v, Map& out, const FieldFlags& flags) {
        const Object* members = v.if_object();
        if (members == nullptr) return detail::fail_text(messages::invalid_type(describe(v), "a map"));
        out.clear();
        for (const Member& member : *members) {
            T element{};
            auto read = Codec<T>::from_value(member.value, element, flags);
            if (!read) return read;
            out.insert_or_assign(member.key, std::move(element));
        }
        return {};
    }
    static Result<void> from_text(TextReader& r, Map& out, const FieldFlags& flags) {
        const int c = r.peek();
        if (c != '{') {
            if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
            return zandrel_vocrest_math::fail(r.invalid_type("a map"));
        }
        auto entered = r.enter();
        if (!entered) return entered;
        out.clear();
        bool first = true;
        for (;;) {
            auto more = r.next_key(first);
            if (!more) return zandrel_vocrest_math::fail(std::move(more).error());
            if (!*more) break;
            auto key = r.parse_string();
            if (!key) return zandrel_vocrest_math::fail(std::move(key).error());
            auto colon = r.parse_colon();
            if (!colon) return colon;
            T element{};
            auto read = Codec<T>::from_text(r, element, flags);
            if (!read) return read;
            out.insert_or_assign(std::move(*key), std::move(element));
        }
        r.leave();
        return r.end_object();
    }
    static Value to_value(const Map& v, const FieldFlags& flags) {
        Object members;
        for (const auto& [key, element] : v) members.insert_or_assign(key, Codec<T>::to_value(element, flags));
        return Value(std::move(members));
    }
    static void write(TextWriter& w, const Map& v, const FieldFlags& flags) {
        w.begin_object();
        for (const auto& [key, element] : v) {
            w.key(key);
            Codec<T>::write(w, element, flags);
        }
        w.end_object();
    }
    static Value schema(SchemaBuilder& b, const FieldFlags& flags) {
        return Value::object({{"type", "object"}, {"additionalProperties", Codec<T>::schema(b, flags)}});
    }
};

namespace detail {

/// Shared reading of fixed-length arrays and tuples: `read_at(i, source)` reads element i.
template <std::size_t N, typename ReadValue>
Result<void> fixed_from_value(const Value& v, std::string_view expected, ReadValue read_at) {
    const Array* items = v.if_array();
    if (items == nullptr) return fail_text(messages::invalid_type(describe(v), expected));
    for (std::size_t i = 0; i < N; ++i) {
        if (i >= items->size()) return fail_text(messages::invalid_length(items->size(), expected));
        auto read = read_at(i, (*items)[i]);
        if (!read) return read;
    }
    if (items->size() > N)
        return fail_text(messages::invalid_length(items->size(), "fewer elements in array"));
    return {};
}

template <std::size_t N, typename ReadText>
Result<void> fixed_from_text(TextReader& r, std::string_view expected, ReadText read_at) {
    const int c = r.peek();
    if (c != '[') {
        if (c < 0) return zandrel_vocrest_math::fail(r.error_at_peek("EOF while parsing a value"));
        return zandrel_vocrest_math::fail(r.invalid_type(expected));
    }
    auto entered = r.enter();
    if (!entered) return entered;
    bool first = true;
    std::string short_by;
    for (std::size_t i = 0; i < N; ++i) {
        auto more = r.next_element(first);
        if (!more) return zandrel_vocrest_math::fail(std::move(more).error());
        if (!*more) {
            short_by = messages::invalid_length(i, expected);
            break;
        }
        auto read = read_at(i);
        if (!read) return read;
    }
    r.leave();
    auto closed = r.end_array();
    if (!short_by.empty()) return zandrel_vocrest_math::fail(r.error_here(short_by));
    return closed;
}

std::string array_of_length(std::size_t n);
std::string tuple_of_size(std::size_t n);

}  // namespace detail

template <typename T, std::size_t N>
struct Codec<std::array<T, N>> {
    using Arr = std::array<T, N>;
    static Result<void> from_value(const Value& v, Arr& out, const FieldFlags& flags) {
        return detail::fixed_from_value<N>(v, detail::array_of_length(N),
                                           [&](std::size_t i, const Value& item) {
                                               return Codec<T>::from_value(item, out[i], flags);
                                           });
    }
    static Result<void> from_text(TextReader& r, Arr& out, const FieldFlags& flags) {
        return detail::fixed_from_text<N>(r, detail::array_of_length(N), [&](std::size_t i) {
            return Codec<T>::from_text(r, out[i], flags);
        });
    }
    static Value to_value(const Arr& v, const FieldFlags& flags) {
        Array items;
        items.reserve(N);
        for (const auto& item : v) items.push_back(Codec<T>::to_value(item, flags));
        return Value(std::move(items));
    }
    static void write(TextWriter& w, const Arr& v, const FieldFlags& flags) {
        w.begin_array();
        for (const auto& item : v) Codec<T>::write(w, item, flags);
        w.end_array();
    }
    static Value schema(SchemaBuilder& b, const FieldFlags& flags) {
        // A pair whose numbers have ranges of their own states each, in the tuple form.
        Value items = Codec<T>::schema(b, flags);
        if constexpr (N == 2)
            if (flags.has_second_range())
                items = Value(Array{Codec<T>::schema(b, flags.first_of_pair()), Codec<T>::schema(b, flags.second_of_pair())});
        return Value::object({{"type", "array"},
                              {"items", std::move(items)},
                              {"maxItems", N},
                              {"minItems", N}});
    }
};

namespace detail {

template <typename Tuple, typename Fn, std::size_t... I>
Result<void> tuple_element_at(Tuple& t, std::size_t index, Fn&& fn, std::index_sequence<I...>) {
    Result<void> result;
    (void)((I == index ? (result = fn(std::get<I>(t)), true) : false) || ...);
    return result;
}

template <typename Tuple>
struct TupleCodec {
    static constexpr std::size_t N = std::tuple_size_v<Tuple>;
    using Indices = std::make_index_sequence<N>;

    static Result<void> from_value(const Value& v, Tuple& out, const FieldFlags& flags) {
        return fixed_from_value<N>(v, tuple_of_size(N), [&](std::size_t i, const Value& item) {
            return tuple_element_at(
                out, i,
                [&](auto& element) {
                    using E = std::remove_reference_t<decltype(element)>;
                    return Codec<E>::from_value(item, element, flags);
                },
                Indices{});
        });
    }
    static Result<void> from_text(TextReader& r, Tuple& out, const FieldFlags& flags) {
        return fixed_from_text<N>(r, tuple_of_size(N), [&](std::size_t i) {
            return tuple_element_at(
                out, i,
                [&](auto& element) {
                    using E = std::remove_reference_t<decltype(element)>;
                    return Codec<E>::from_text(r, element, flags);
                },
                Indices{});
        });
    }
    static Value to_value(const Tuple& v, const FieldFlags& flags) {
        Array items;
        std::apply(
            [&](const auto&... element) {
                (items.push_back(
                     Codec<std::remove_cvref_t<decltype(element)>>::to_value(element, flags)),
                 ...);
            },
            v);
        return Value(std::move(items));
    }
    static void write(TextWriter& w, const Tuple& v, const FieldFlags& flags) {
        w.begin_array();
        std::apply(
            [&](const auto&... element) {
                (Codec<std::remove_cvref_t<decltype(element)>>::write(w, element, flags), ...);
            },
            v);
        w.end_array();
    }
    static Value schema(SchemaBuilder& b, const FieldFlags& flags) {
        Array items;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (items.push_back(Codec<std::tuple_element_t<I, Tuple>>::schema(
                 b, N == 2 ? (I == 0 ? flags.first_of_pair() : flags.second_of_pair()) : flags)),
             ...);
        }(Indices{});
        return Value::object({{"type", "array"},
                              {"items", Value(std::move(items))},
                              {"maxItems", N},
                              {"minItems", N}});
    }
};

}  // namespace detail

template <typename A, typename B>
struct Codec<std::pair<A, B>> : detail::TupleCodec<std::pair<A, B>> {};
template <typename... Ts>
struct Codec<std::tuple<Ts...>> : detail::TupleCodec<std::tuple<Ts...>> {};

// ---- enumerations -------------------------------------------------------------

namespace detail {

template <typename E>
constexpr auto enum_names() {
    constexpr auto& names = Enum<E>::names;
    std::array<std::string_view, std::size(names)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = names[i];
    return out;
}

template <typename E>
inline constexpr auto enum_names_v = enum_names<E>();

template <typename E>
int enum_index(std::string_view name) {
    const auto& names = enum_names_v<E>;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

/// The schema definition of a unit enumeration from its names and descriptions.
Value enum_schema(std::span<const std::string_view> names,
                  std::span<const std::string_view> descriptions, std::string_view description);

}  // namespace detail

template <typename E>
    requires HasEnum<E>
struct Codec<E> {
    static constexpr const auto& names = detail::enum_names_v<E>;

    static Result<void> from_name(std::string_view name, E& out) {
        const int index = detail::enum_index<E>(name);
        if (index < 0) return detail::fail_text(messages::unknown_variant(name, names));
        out = static_cast<E>(index);
        return {};
    }
    static Result<void> from_value(const Value& v, E& out, const FieldFlags&) {
        if (v.is_string()) return from_name(v.as_string(), out);
        // An enumeration read from names only ("enum SampleFormat") refuses every other value.
        if constexpr (requires { Enum<E>::expected; })
            return detail::fail_text(messages::invalid_type(describe(v), Enum<E>::expected));
        if (const Object* members = v.if_object()) {
            if (members->size() != 1)
                return detail::fail_text(messages::invalid_value("map", "map with a single key"));
            const Member& only = *members->begin();
            auto named = from_name(only.key, out);
            if (!named) return named;
            if (!only.value.is_null())
                return detail::fail_text(messages::invalid_type(describe(only.value), "unit"));
            return {};
        }
        return detail::fail_text(messages::invalid_type(describe(v), "string or map"));
    }
    static Result<void> from_text(TextReader& r, E& out, const FieldFlags&) {
        using zandrel_vocrest_math::fail;
        const int c = r.peek();
        if (c == '"') {
            auto name = r.parse_string();
            if (!name) return fail(std::move(name).error());
            auto named = from_name(*name, out);
            if (!named) return fail(r.error_here(named.error().message));
            return {};
        }
        if constexpr (requires { Enum<E>::expected; }) {
            if (c < 0) return fail(r.error_at_peek("EOF while parsing a value"));
            return fail(r.invalid_type(Enum<E>::expected));
        }
        if (c == '{') {
            auto name = detail::enter_variant(r);
            if (!name) return fail(std::move(name).error());
            auto named = from_name(*name, out);
            if (!named) return fail(r.error_here(named.error().message));
            auto colon = r.parse_colon();
            if (!colon) return colon;
            const int u = r.peek();
            if (u == 'n') {
                r.advance();
                auto rest = r.parse_keyword_rest("ull");
                if (!rest) return rest;
            } else if (u < 0) {
                return fail(r.error_at_peek("EOF while parsing a value"));
            } else {
                return fail(r.invalid_type("unit"));
            }
            return detail::leave_variant(r);
        }
        if (c < 0) return fail(r.error_at_peek("EOF while parsing a value"));
        return fail(r.error_at_peek("expected value"));
    }
    static Value to_value(E e, const FieldFlags&) { return Value(name_of(e)); }
    static void write(TextWriter& w, E e, const FieldFlags&) { w.string(name_of(e)); }
    static Value schema(SchemaBuilder& b, const FieldFlags&) { return b.template reference<E>(); }

    static std::string_view name_of(E e) {
        const auto index = static_cast<std::size_t>(e);
        return index < names.size() ? names[index] : std::string_view();
    }
    static Value definition() {
        // An enumeration whose schema groups its variants gives the whole definition itself.
        if constexpr (requires { Enum<E>::schema(); }) return Enum<E>::schema();
        std::array<std::string_view, names.size()> descriptions{};
        if constexpr (requires { Enum<E>::descriptions; })
            for (std::size_t i = 0; i < descriptions.size() && i < std::size(Enum<E>::descriptions); ++i)
                descriptions[i] = Enum<E>::descriptions[i];
        std::string_view description;
        if constexpr (requires { Enum<E>::description; }) description = Enum<E>::description;
        return detail::enum_schema(names, descriptions, description);
    }
};

// ---- records --------------------------------------------------------------------

namespace detail {

template <typename T>
concept HasFields = requires { Record<T>::fields; };

template <typename T>
T record_defaults() {
    if constexpr (requires { Record<T>::defaults(); })
        return Record<T>::defaults();
    else
        return T{};
}

template <typename T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <typename T, typename Fn>
void for_each_field(Fn&& fn) {
    apply_fields([&](const auto&... f) { (fn(f), ...); }, Record<T>::fields);
}

/// Calls `fn(field)` for the field at `index` and returns its result.
template <typename T, typename Fn>
Result<void> with_field(std::size_t index, Fn&& fn) {
    return apply_fields(
        [&](const auto&... f) {
            Result<void> result;
            std::size_t at = 0;
            (void)(((at++ == index) ? (result = fn(f), true) : false) || ...);
            return result;
        },
        Record<T>::fields);
}

/// Keys of the fields that are read, in declaration order (the array form and the lists
/// of error messages), and the field index of each.
template <typename T>
struct ReadKeys {
    std::array<std::string_view, field_count<T>> keys{};
    std::array<std::string_view, field_count<T>> aliases{};
    std::array<std::size_t, field_count<T>> field_index{};
    std::size_t count = 0;
};

template <typename T>
constexpr ReadKeys<T> make_read_keys() {
    ReadKeys<T> out;
    std::size_t index = 0;
    apply_fields(
        [&](const auto&... f) {
            (
                [&] {
                    if (f.is_read) {
                        out.keys[out.count] = f.key;
                        out.aliases[out.count] = f.alias_key;
                        out.field_index[out.count] = index;
                        ++out.count;
                    }
                    ++index;
                }(),
                ...);
        },
        Record<T>::fields);
    return out;
}

template <typename T>
inline constexpr ReadKeys<T> read_keys_v = make_read_keys<T>();

/// Position among the read keys of `key` (or its alias), or -1.
template <typename T>
int find_read_key(std::string_view key) {
    const auto& rk = read_keys_v<T>;
    for (std::size_t i = 0; i < rk.count; ++i)
        if (rk.keys[i] == key || (!rk.aliases[i].empty() && rk.aliases[i] == key))
            return static_cast<int>(i);
    return -1;
}

/// Whether `key` names a field that is written but never read.
template <typename T>
bool is_unread_key(std::string_view key) {
    bool found = false;
    for_each_field<T>([&](const auto& f) { found = found || (!f.is_read && f.key == key); });
    return found;
}

template <typename T>
std::span<const std::string_view> read_key_list() {
    return std::span<const std::string_view>(read_keys_v<T>.keys.data(), read_keys_v<T>.count);
}

/// The out-of-range error of a field whose just read value leaves its range.
template <typename F, typename M>
std::optional<std::string> range_error(const F& f, const M& slot) {
    if (!f.flags.has_range() || f.flags.held) return std::nullopt;
    const auto found = outside_range(slot, f.flags);
    if (!found) return std::nullopt;
    return messages::out_of_range(f.key, found->found, found->minimum, found->maximum);
}

template <typename F, typename T>
Result<void> read_field_value_unchecked(const F& f, const Value& v, T& record) {
    using M = typename F::member_type;
    M& slot = record.*(f.member);
    if (f.null_fn != nullptr && v.is_null()) {
        slot = f.null_fn();
        return {};
    }
    if (f.codec_from_value != nullptr) {
        auto read = f.codec_from_value(v);
        if (!read) return zandrel_vocrest_math::fail(std::move(read).error());
        slot = std::move(*read);
        return {};
    }
    return Codec<M>::from_value(v, slot, f.flags);
}

template <typename F, typename T>
Result<void> read_field_text_unchecked(const F& f, TextReader& r, T& record) {
    using M = typename F::member_type;
    M& slot = record.*(f.member);
    if (f.null_fn != nullptr && r.peek() == 'n') {
        r.advance();
        auto rest = r.parse_keyword_rest("ull");
        if (!rest) return rest;
        slot = f.null_fn();
        return {};
    }
    if (f.codec_from_value != nullptr) {
        auto v = r.parse_value();
        if (!v) return zandrel_vocrest_math::fail(std::move(v).error());
        auto read = f.codec_from_value(*v);
        if (!read) return zandrel_vocrest_math::fail(r.error_here(read.error().message));
        slot = std::move(*read);
        return {};
    }
    return Codec<M>::from_text(r, slot, f.flags);
}

template <typename F, typename T>
Result<void> read_field_value(const F& f, const Value& v, T& record) {
    auto read = read_field_value_unchecked(f, v, record);
    if (!read) return read;
    if (auto refused = range_error(f, record.*(f.member))) return fail_text(std::move(*refused));
    return {};
}

template <typename F, typename T>
Result<void> read_field_text(const F& f, TextReader& r, T& record) {
    auto read = read_field_text_unchecked(f, r, record);
    if (!read) return read;
    if (auto refused = range_error(f, record.*(f.member))) return zandrel_vocrest_math::fail(r.error_here(*refused));
    return {};
}

/// Settles a field whose key was not given: the absent value, or the missing-field error.
template <typename F, typename T>
Result<void> settle_absent(const F& f, T& record, bool in_array, std::size_t array_length,
                           std::string_view record_name, std::size_t read_count) {
    if (f.is_required || (in_array && f.is_required_in_array)) {
        if (in_array)
            return fail_text(messages::invalid_length(
                array_length, messages::struct_with_elements(record_name, read_count)));
        return fail_text(messages::missing_field(f.key));
    }
    if (f.absent_fn != nullptr) record.*(f.member) = f.absent_fn();
    return {};
}

/// The expected text of a record in type errors: "struct Name", or the record's own
/// `expected` text (a variant's fields: "struct variant TimeGrid::Seconds").
template <typename T>
std::string struct_name() {
    if constexpr (requires { Record<T>::expected; })
        return std::string(Record<T>::expected);
    else
        return "struct " + std::string(Record<T>::name);
}

/// The fields of a record as the reading loops see them: `count()` read keys in declaration
/// order, found by key or alias, each read or settled by its position `k` among them.
/// `OwnFields<D, R>` walks the field table of description `D` (the record `R` itself, or one
/// part of it); `PartFields<R>` joins the parts of a record described in parts.
template <typename D, typename R = D>
struct OwnFields {
    using Seen = std::array<bool, field_count<D> + 1>;
    static Seen seen() { return Seen{}; }
    static std::size_t count() { return read_keys_v<D>.count; }
    static int find(std::string_view key) { return find_read_key<D>(key); }
    static bool is_unread(std::string_view key) { return is_unread_key<D>(key); }
    static std::span<const std::string_view> keys() { return read_key_list<D>(); }
    static Result<void> read_value(std::size_t k, const Value& v, R& record) {
        return with_field<D>(read_keys_v<D>.field_index[k],
                             [&](const auto& f) { return read_field_value(f, v, record); });
    }
    static Result<void> read_text(std::size_t k, TextReader& r, R& record) {
        return with_field<D>(read_keys_v<D>.field_index[k],
                             [&](const auto& f) { return read_field_text(f, r, record); });
    }
    static Result<void> settle(std::size_t k, R& record, bool in_array, std::size_t array_length,
                               std::string_view record_name, std::size_t read_count) {
        return with_field<D>(read_keys_v<D>.field_index[k], [&](const auto& f) {
            return settle_absent(f, record, in_array, array_length, record_name, read_count);
        });
    }
};

template <typename T>
concept HasParts = requires { Record<T>::parts(); };

template <typename T>
struct PartFields {
    /// The read keys of every part in order, and the part and position of each.
    struct Table {
        std::vector<std::string_view> keys;
        std::vector<std::pair<const RecordPart<T>*, std::size_t>> at;
    };
    static const Table& table() {
        static const Table joined = [] {
            Table out;
            for (const RecordPart<T>* part : Record<T>::parts())
                for (std::size_t k = 0; k < part->keys.size(); ++k) {
                    out.keys.push_back(part->keys[k]);
                    out.at.emplace_back(part, k);
                }
            return out;
        }();
        return joined;
    }
    using Seen = std::vector<bool>;
    static Seen seen() { return Seen(count(), false); }
    static std::size_t count() { return table().keys.size(); }
    static int find(std::string_view key) {
        int offset = 0;
        for (const RecordPart<T>* part : Record<T>::parts()) {
            if (const int k = part->find(key); k >= 0) return offset + k;
            offset += static_cast<int>(part->keys.size());
        }
        return -1;
    }
    static bool is_unread(std::string_view key) {
        for (const RecordPart<T>* part : Record<T>::parts())
            if (part->is_unread(key)) return true;
        return false;
    }
    static std::span<const std::string_view> keys() { return table().keys; }
    static Result<void> read_value(std::size_t k, const Value& v, T& record) {
        const auto& [part, local] = table().at[k];
        return part->read_value(local, v, record);
    }
    static Result<void> read_text(std::size_t k, TextReader& r, T& record) {
        const auto& [part, local] = table().at[k];
        return part->read_text(local, r, record);
    }
    static Result<void> settle(std::size_t k, T& record, bool in_array, std::size_t array_length,
                               std::string_view record_name, std::size_t read_count) {
        const auto& [part, local] = table().at[k];
        return part->settle(local, record, in_array, array_length, record_name, read_count);
    }
};

template <typename T>
using FieldsOf = std::conditional_t<HasParts<T>, PartFields<T>, OwnFields<T>>;

/// The error of a key that record `T` does not know, by the record's strictness.
template <typename T>
std::string unknown_key_error(std::string_view key, std::span<const std::string_view> names) {
    if (Record<T>::strictness == Strictness::refuse_naming_nearest)
        return messages::unknown_field_naming_nearest(key, names);
    return messages::unknown_field(key, names);
}

template <typename T, typename Fields = FieldsOf<T>>
Result<void> record_from_value(const Value& v, T& out) {
    using zandrel_vocrest_math::fail;
    const std::size_t count = Fields::count();
    if (const Object* members = v.if_object()) {
        T record = record_defaults<T>();
        auto seen = Fields::seen();
        for (const Member& member : *members) {
            const int found = Fields::find(member.key);
            if (found < 0) {
                if (refuses_unknown(Record<T>::strictness) && !Fields::is_unread(member.key))
                    return fail_text(unknown_key_error<T>(member.key, Fields::keys()));
                continue;
            }
            const auto k = static_cast<std::size_t>(found);
            if (seen[k]) return fail_text(messages::duplicate_field(member.key));   // as written
            seen[k] = true;
            auto read = Fields::read_value(k, member.value, record);
            if (!read) return read;
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (seen[k]) continue;
            auto settled = Fields::settle(k, record, false, 0, Record<T>::name, count);
            if (!settled) return settled;
        }
        out = std::move(record);
        return {};
    }
    if (const Array* items = v.if_array()) {
        T record = record_defaults<T>();
        for (std::size_t k = 0; k < count; ++k) {
            auto read = k < items->size() ? Fields::read_value(k, (*items)[k], record)
                                          : Fields::settle(k, record, true, items->size(), Record<T>::name, count);
            if (!read) return read;
        }
        if (items->size() > count)
            return fail_text(messages::invalid_length(items->size(), "fewer elements in array"));
        out = std::move(record);
        return {};
    }
    return fail_text(messages::invalid_type(describe(v), struct_name<T>()));
}

template <typename T, typename Fields = FieldsOf<T>>
Result<void> record_from_text(TextReader& r, T& out) {
    using zandrel_vocrest_math::fail;
    const std::size_t count = Fields::count();
    const int c = r.peek();
    if (c == '{') {
        auto entered = r.enter();
        if (!entered) return entered;
        T record = record_defaults<T>();
        auto seen = Fields::seen();
        std::string refused;
        bool first = true;
        for (;;) {
            auto more = r.next_key(first);
            if (!more) return fail(std::move(more).error());
            if (!*more) break;
            auto key = r.parse_string();
            if (!key) return fail(std::move(key).error());
            const int found = Fields::find(*key);
            if (found < 0) {
                if (refuses_unknown(Record<T>::strictness) && !Fields::is_unread(*key)) {
                    refused = unknown_key_error<T>(*key, Fields::keys());
                    break;
                }
                auto colon = r.parse_colon();
                if (!colon) return colon;
                auto skipped = r.skip_value();
                if (!skipped) return skipped;
                continue;
            }
            const auto k = static_cast<std::size_t>(found);
            if (seen[k]) {
                refused = messages::duplicate_field(*key);   // the key as written, alias or not
                break;
            }
            seen[k] = true;
            auto colon = r.parse_colon();
            if (!colon) return colon;
            auto read = Fields::read_text(k, r, record);
            if (!read) return read;
        }
        if (refused.empty()) {
            for (std::size_t k = 0; k < count; ++k) {
                if (seen[k]) continue;
                auto settled = Fields::settle(k, record, false, 0, Record<T>::name, count);
                if (!settled) {
                    refused = std::move(settled).error().message;
                    break;
                }
            }
        }
        r.leave();
        auto closed = r.end_object();
        if (!refused.empty()) return fail(r.error_here(refused));
        if (!closed) return closed;
        out = std::move(record);
        return {};
    }
    if (c == '[') {
        auto entered = r.enter();
        if (!entered) return entered;
        T record = record_defaults<T>();
        std::string refused;
        bool first = true;
        bool ended = false;
        std::size_t given = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (!ended) {
                auto more = r.next_element(first);
                if (!more) return fail(std::move(more).error());
                ended = !*more;
            }
            if (!ended) {
                ++given;
                auto read = Fields::read_text(k, r, record);
                if (!read) return read;
                continue;
            }
            auto settled = Fields::settle(k, record, true, given, Record<T>::name, count);
            if (!settled) {
                refused = std::move(settled).error().message;
                break;
            }
        }
        r.leave();
        auto closed = r.end_array();
        if (!refused.empty()) return fail(r.error_here(refused));
        if (!closed) return closed;
        out = std::move(record);
        return {};
    }
    if (c < 0) return fail(r.error_at_peek("EOF while parsing a value"));
    return fail(r.invalid_type(struct_name<T>()));
}

template <typename F, typename M>
bool is_left_out(const F& f, const M& value) {
    return !f.is_written || (f.skip_fn != nullptr && f.skip_fn(value));
}

template <typename F>
Value field_to_value(const F& f, const typename F::member_type& value) {
    if (f.codec_to_value != nullptr) return f.codec_to_value(value);
    return Codec<typename F::member_type>::to_value(value, f.flags);
}

/// The members of the fields of description `D` that `record` writes, in declaration order.
template <typename D, typename R>
void append_field_members(const R& record, std::vector<Member>& members) {
    for_each_field<D>([&](const auto& f) {
        const auto& value = record.*(f.member);
        if (is_left_out(f, value)) return;
        members.push_back(Member{std::string(f.key), field_to_value(f, value)});
    });
}

/// Writes the keys and values of the fields of description `D` inside an open object.
template <typename D, typename R>
void write_field_members(TextWriter& w, const R& record) {
    for_each_field<D>([&](const auto& f) {
        const auto& value = record.*(f.member);
        if (is_left_out(f, value)) return;
        w.key(f.key);
        if (f.codec_to_value != nullptr)
            w.value(f.codec_to_value(value));
        else
            Codec<std::remove_cvref_t<decltype(value)>>::write(w, value, f.flags);
    });
}

template <typename T>
Value record_to_value(const T& record) {
    std::vector<Member> members;
    if constexpr (HasParts<T>) {
        for (const RecordPart<T>* part : Record<T>::parts()) part->append_members(record, members);
    } else {
        members.reserve(field_count<T>);
        append_field_members<T>(record, members);
    }
    return Value(Object::from_members(std::move(members)));
}

template <typename T>
void record_write(TextWriter& w, const T& record) {
    w.begin_object();
    if constexpr (HasParts<T>) {
        for (const RecordPart<T>* part : Record<T>::parts()) part->write_members(w, record);
    } else {
        write_field_members<T>(w, record);
    }
    w.end_object();
}

/// Adds "description" and "default" beside a field's type schema, moving a reference into
/// "allOf" and turning the accept-anything schema into an object.
Value field_schema(Value type_schema, std::string_view description, const Value* default_value,
                   std::string_view format);

template <typename T>
Value record_schema(SchemaBuilder& b);

/// Adds the schemas of the fields of description `D` to `properties`, and the required keys.
template <typename D, typename R>
void add_field_schemas(SchemaBuilder& b, const R& defaults, Object& properties, Array& required);

}  // namespace detail

// ---- records described in parts ---------------------------------------------------

/// One part of a record whose fields are described in several sources, so that no one file
/// builds the whole description of a long record: the reading, writing and schema of a run of
/// its fields, made once in the part's own source by `detail::record_part<T, Part>()`, where
/// `Record<Part>::fields` describes the run over members of `T`. `Record<T>` then gives
///   static std::span<const RecordPart<T>* const> parts();
/// in place of `fields`, and the JSON form is that of one record with the fields of every part
/// in order (keys, errors, array form and schema alike).
template <typename T>
struct RecordPart {
    std::span<const std::string_view> keys;   // read keys in declaration order
    int (*find)(std::string_view key);        // position among `keys` (or by alias), or -1
    bool (*is_unread)(std::string_view key);
    Result<void> (*read_value)(std::size_t k, const Value& v, T& record);
    Result<void> (*read_text)(std::size_t k, TextReader& r, T& record);
    Result<void> (*settle)(std::size_t k, T& record, bool in_array, std::size_t array_length,
                           std::string_view record_name, std::size_t read_count);
    void (*append_members)(const T& record, std::vector<Member>& members);
    void (*write_members)(TextWriter& w, const T& record);
    void (*add_schemas)(SchemaBuilder& b, const T& defaults, Object& properties, Array& required);
};

namespace detail {

template <typename T, typename Part>
const RecordPart<T>& record_part() {
    using F = OwnFields<Part, T>;
    static const RecordPart<T> part{F::keys(),
                                    &F::find,
                                    &F::is_unread,
                                    &F::read_value,
                                    &F::read_text,
                                    &F::settle,
                                    &append_field_members<Part, T>,
                                    &write_field_members<Part, T>,
                                    &add_field_schemas<Part, T>};
    return part;
}

}  // namespace detail

/// The codec of every described record: its walks, instantiated where they are used (or, for a
/// record whose `Codec` is a `CompiledCodec`, once in its library's source).
template <typename T>
struct RecordCodec {
    static Result<void> from_value(const Value& v, T& out, const FieldFlags&) {
        if constexpr (detail::HasFields<T> || detail::HasParts<T>) {
            return detail::record_from_value(v, out);
        } else {
            auto read = Record<T>::from_value(v);
            if (!read) return zandrel_vocrest_math::fail(std::move(read).error());
            out = std::move(*read);
            return {};
        }
    }
    static Result<void> from_text(TextReader& r, T& out, const FieldFlags& flags) {
        if constexpr (detail::HasFields<T> || detail::HasParts<T>) {
            return detail::record_from_text(r, out);
        } else if constexpr (requires { Record<T>::from_text(r); }) {
            auto read = Record<T>::from_text(r);
            if (!read) return zandrel_vocrest_math::fail(std::move(read).error());
            out = std::move(*read);
            return {};
        } else {
            auto v = r.parse_value();
            if (!v) return zandrel_vocrest_math::fail(std::move(v).error());
            auto read = from_value(*v, out, flags);
            if (!read) return zandrel_vocrest_math::fail(r.error_here(read.error().message));
            return {};
        }
    }
    static Value to_value(const T& record, const FieldFlags&) {
        if constexpr (detail::HasFields<T> || detail::HasParts<T>)
            return detail::record_to_value(record);
        else
            return Record<T>::to_value(record);
    }
    static void write(TextWriter& w, const T& record, const FieldFlags&) {
        if constexpr (detail::HasFields<T> || detail::HasParts<T>)
            detail::record_write(w, record);
        else if constexpr (requires { Record<T>::write(w, record); })
            Record<T>::write(w, record);
        else
            w.value(Record<T>::to_value(record));
    }
    static Value schema(SchemaBuilder& b, const FieldFlags&) { return b.template reference<T>(); }
};

template <typename T>
    requires HasRecord<T>
struct Codec<T> : RecordCodec<T> {};

template <typename T>
Result<void> CompiledCodec<T>::from_value(const Value& v, T& out, const FieldFlags& flags) {
    return RecordCodec<T>::from_value(v, out, flags);
}
template <typename T>
Result<void> CompiledCodec<T>::from_text(TextReader& r, T& out, const FieldFlags& flags) {
    return RecordCodec<T>::from_text(r, out, flags);
}
template <typename T>
Value CompiledCodec<T>::to_value(const T& record, const FieldFlags& flags) {
    return RecordCodec<T>::to_value(record, flags);
}
template <typename T>
void CompiledCodec<T>::write(TextWriter& w, const T& record, const FieldFlags& flags) {
    RecordCodec<T>::write(w, record, flags);
}
template <typename T>
Value CompiledCodec<T>::schema(SchemaBuilder& b, const FieldFlags& flags) {
    return RecordCodec<T>::schema(b, flags);
}

// ---- public functions ------------------------------------------------------------

/// Reads a `T` (a record, an enumeration, a list of them, any kind above) from JSON text:
/// records in object or array form, errors with " at line L column C". Only white space may
/// follow the value.
template <typename T>
Result<T> read(std::string_view text);

/// `read` over the text a reader stands on: a whole text or one pulled in pieces
/// (`TextReader::TextSource`).
template <typename T>
Result<T> read(TextReader& reader);

/// Reads a `T` from a generic value: the same rules and texts as `read`, without positions;
/// object members are visited in byte order and the first failing one decides the error.
template <typename T>
Result<T> from_value(const Value& value);

/// Reads command arguments: like `from_value`, but null reads as an empty object.
template <typename T>
Result<T> from_args(const Value& value);

/// The generic value of `value`: object keys in byte order, 32-bit floats widened exactly,
/// non-finite floats as null.
template <typename T>
Value to_value(const T& value);

/// The text of `value` with record keys in declaration order and 32-bit floats at their own
/// width (0.1f writes "0.1").
template <typename T>
std::string write_record(const T& value, Style style = Style::compact);

/// The keys of record `T` that are read, in declaration order (the array form's order and
/// the lists of error messages).
template <typename T>
std::vector<std::string_view> record_keys();

/// Holds every number of `record` whose field is described `.held_range(lo, hi)` to that range
/// (NaN to `lo`), in the record and in the records, optionals and lists inside it, and adds
/// "`{path}` held to {bound}: {found}" to `held` for each, the path being `prefix` followed by
/// the keys and indices that lead to it ("edits.gain_db", "eq_db[3]").
template <typename T>
void hold_ranges(T& record, std::string_view prefix, std::vector<std::string>& held);

/// The out-of-range refusal of the first number of `record` (as `hold_ranges` walks it) that
/// lies outside its held range, "`{path}` out of range {minimum} to {maximum}: {found}".
template <typename T>
std::optional<std::string> outside_held_range(const T& record, std::string_view prefix);

// ---- implementation ---------------------------------------------------------

namespace detail {

/// One step of `hold_ranges`: `slot` at `path`, held when `held` is given (then `S` is not
/// const), else the first number outside reported into `refusal`. Descends into optionals,
/// lists and described records.
template <typename S>
void hold_slot(S& slot, const FieldFlags& flags, std::string& path, std::vector<std::string>* held,
               std::optional<std::string>& refusal) {
    using M = std::remove_const_t<S>;
    if (refusal) return;
    if constexpr (std::is_arithmetic_v<M> && !std::is_same_v<M, bool>) {
        if (!flags.held || !flags.has_range()) return;
        const auto found = outside_range(slot, flags);
        if (!found) return;
        if constexpr (std::is_const_v<S>) {
            refusal = messages::out_of_range(path, found->found, flags.minimum, flags.maximum);
        } else {
            const double value = static_cast<double>(slot);
            const double bound = !(value >= flags.minimum) ? flags.minimum : flags.maximum;
            slot = static_cast<M>(bound);
            held->push_back(messages::held_to_range(path, found->found, bound));
        }
    } else if constexpr (is_optional<M>::value) {
        if (slot) hold_slot(*slot, flags, path, held, refusal);
    } else if constexpr (HasFields<M>) {
        const std::size_t length = path.size();
        for_each_field<M>([&](const auto& f) {
            path.resize(length);
            if (length > 0) path += '.';
            path += f.key;
            hold_slot(slot.*(f.member), f.flags, path, held, refusal);
        });
        path.resize(length);
    } else if constexpr (is_number_pair_v<M>) {
        if (!flags.held) return;
        const std::size_t length = path.size();
        path += "[0]";
        hold_slot(std::get<0>(slot), flags.first_of_pair(), path, held, refusal);
        path.resize(length);
        path += "[1]";
        hold_slot(std::get<1>(slot), flags.second_of_pair(), path, held, refusal);
        path.resize(length);
    } else if constexpr (requires { slot.begin(); slot.end(); typename M::value_type; } &&
                         !std::is_same_v<M, std::string>) {
        // Lists of plain numbers without a held range have nothing to hold.
        if constexpr (std::is_arithmetic_v<typename M::value_type>)
            if (!flags.held) return;
        const std::size_t length = path.size();
        std::size_t index = 0;
        for (auto& element : slot) {
            path.resize(length);
            path += '[';
            path += std::to_string(index++);
            path += ']';
            hold_slot(element, flags, path, held, refusal);
        }
        path.resize(length);
    }
}

}  // namespace detail

template <typename T>
void hold_ranges(T& record, std::string_view prefix, std::vector<std::string>& held) {
    std::string path(prefix);
    std::optional<std::string> refusal;
    detail::hold_slot(record, FieldFlags{}, path, &held, refusal);
}

template <typename T>
std::optional<std::string> outside_held_range(const T& record, std::string_view prefix) {
    std::string path(prefix);
    std::optional<std::string> refusal;
    detail::hold_slot(record, FieldFlags{}, path, nullptr, refusal);
    return refusal;
}

template <typename T>
std::vector<std::string_view> record_keys() {
    const auto keys = detail::FieldsOf<T>::keys();
    return std::vector<std::string_view>(keys.begin(), keys.end());
}

template <typename Fn>
Value SchemaBuilder::reference_named(std::string_view name, Fn&& make_definition) {
    if (definitions_.find(name) == nullptr) {
        // Placeholder first, so that a record that refers to itself ends the recursion.
        definitions_[name] = Value(true);
        Value definition = make_definition();
        definitions_[name] = std::move(definition);
    }
    return detail::reference_schema(name);
}

template <typename U>
Value SchemaBuilder::reference() {
    if constexpr (HasRecord<U>)
        return reference_named(Record<U>::name, [&] { return detail::record_schema<U>(*this); });
    else
        return reference_named(Enum<U>::name, [] { return Codec<U>::definition(); });
}

template <typename D, typename R>
void detail::add_field_schemas(SchemaBuilder& b, const R& defaults, Object& properties, Array& required) {
    for_each_field<D>([&](const auto& f) {
        if (!f.is_read) return;
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        Value type_schema = f.codec_schema != nullptr ? f.codec_schema() : Codec<M>::schema(b, f.flags);
        std::optional<Value> default_value;
        if (!f.is_required && f.shows_default) {
            const M value = f.absent_fn != nullptr ? f.absent_fn() : defaults.*(f.member);
            if (f.skip_fn == nullptr || !f.skip_fn(value)) default_value = field_to_value(f, value);
        }
        properties.insert_or_assign(f.key, field_schema(std::move(type_schema), f.description_text,
                                                        default_value ? &*default_value : nullptr, f.format_text));
        if (f.is_required) required.push_back(Value(f.key));
    });
}

template <typename T>
Value detail::record_schema(SchemaBuilder& b) {
    if constexpr (!detail::HasFields<T> && !detail::HasParts<T>) {
        if constexpr (requires { Record<T>::schema(b); })
            return Record<T>::schema(b);
        else
            return Value(true);
    } else {
        Value s = Value::object({{"type", "object"}});
        if constexpr (requires { Record<T>::description; })
            if (!std::string_view(Record<T>::description).empty())
                s["description"] = std::string_view(Record<T>::description);
        if (refuses_unknown(Record<T>::strictness)) s["additionalProperties"] = false;
        Object properties;
        Array required;
        const T defaults = record_defaults<T>();
        if constexpr (detail::HasParts<T>) {
            for (const RecordPart<T>* part : Record<T>::parts()) part->add_schemas(b, defaults, properties, required);
        } else {
            add_field_schemas<T>(b, defaults, properties, required);
        }
        if (!properties.empty()) s["properties"] = Value(std::move(properties));
        if (!required.empty()) {
            std::vector<Member> sorted;
            for (auto& name : required) sorted.push_back(Member{name.as_string(), Value()});
            Array names;
            for (const Member& m : Object::from_members(std::move(sorted))) names.push_back(Value(m.key));
            s["required"] = Value(std::move(names));
        }
        return s;
    }
}

template <typename T>
Result<T> read(std::string_view text) {
    TextReader reader(text);
    return read<T>(reader);
}

template <typename T>
Result<T> read(TextReader& reader) {
    T out{};
    auto read_result = Codec<T>::from_text(reader, out, FieldFlags{});
    if (!read_result) return zandrel_vocrest_math::fail(std::move(read_result).error());
    auto finished = reader.finish();
    if (!finished) return zandrel_vocrest_math::fail(std::move(finished).error());
    return out;
}

template <typename T>
Result<T> from_value(const Value& value) {
    T out{};
    auto read_result = Codec<T>::from_value(value, out, FieldFlags{});
    if (!read_result) return zandrel_vocrest_math::fail(std::move(read_result).error());
    return out;
}

template <typename T>
Result<T> from_args(const Value& value) {
    if (value.is_null()) return from_value<T>(Value(Object()));
    return from_value<T>(value);
}

template <typename T>
Value to_value(const T& value) {
    return Codec<T>::to_value(value, FieldFlags{});
}

template <typename T>
std::string write_record(const T& value, Style style) {
    TextWriter writer(style);
    Codec<T>::write(writer, value, FieldFlags{});
    return writer.take();
}

template <typename T, typename F>
Result<T> RecordThroughFields<T, F>::from_value(const Value& value) {
    auto fields = zandrel_vocrest_json::from_value<F>(value);
    if (!fields) return zandrel_vocrest_math::fail(std::move(fields).error());
    return Record<T>::from_fields(std::move(*fields));
}

template <typename T, typename F>
Result<T> RecordThroughFields<T, F>::from_text(TextReader& reader) {
    F fields;
    auto read = Codec<F>::from_text(reader, fields, FieldFlags{});
    if (!read) return zandrel_vocrest_math::fail(std::move(read).error());
    return Record<T>::from_fields(std::move(fields));
}

template <typename T, typename F>
Value RecordThroughFields<T, F>::to_value(const T& value) {
    return zandrel_vocrest_json::to_value(Record<T>::to_fields(value));
}

template <typename T, typename F>
void RecordThroughFields<T, F>::write(TextWriter& writer, const T& value) {
    Codec<F>::write(writer, Record<T>::to_fields(value), FieldFlags{});
}

template <typename T, typename F>
Value RecordThroughFields<T, F>::schema(SchemaBuilder& builder) {
    return detail::record_schema<F>(builder);
}

/// A member of a record that names a file to be written (marked `.output(kind)`), as given.
struct OutputMember {
    std::string_view key;
    std::string_view kind;
    std::string path;
};

/// The member types that can name a file: a text or a path, optional or not.
template <typename M>
constexpr bool names_a_file = std::is_same_v<M, std::string> || std::is_same_v<M, std::filesystem::path> ||
                              std::is_same_v<M, std::optional<std::string>> ||
                              std::is_same_v<M, std::optional<std::filesystem::path>>;

/// Whether record `T` has a member marked as naming a file it writes.
template <typename T>
constexpr bool has_output_members() {
    if constexpr (detail::HasFields<T>) {
        bool any = false;
        bool misplaced = false;
        apply_fields(
            [&](const auto&... f) {
                ((any = any || !f.output_kind.empty()), ...);
                ((misplaced = misplaced ||
                              (!f.output_kind.empty() &&
                               !names_a_file<typename std::remove_cvref_t<decltype(f)>::member_type>)),
                 ...);
            },
            Record<T>::fields);
        if (misplaced) throw "only a text or a path names a file";   // stops the compile where it is used
        return any;
    } else {
        return false;
    }
}

/// The marked members of `record` that name a file (a path or text, optional or not), in
/// declaration order; an absent optional and an empty text name none.
template <typename T>
std::vector<OutputMember> output_members(const T& record) {
    std::vector<OutputMember> found;
    if constexpr (detail::HasFields<T>) {
        detail::for_each_field<T>([&](const auto& f) {
            using M = typename std::remove_cvref_t<decltype(f)>::member_type;
            if constexpr (names_a_file<M>) {
                if (f.output_kind.empty()) return;
                std::string text;
                const M& value = record.*(f.member);
                if constexpr (std::is_same_v<M, std::string>) text = value;
                else if constexpr (std::is_same_v<M, std::filesystem::path>) text = value.string();
                else if (value) text = std::filesystem::path(*value).string();
                if (!text.empty()) found.push_back(OutputMember{f.key, f.output_kind, std::move(text)});
            }
        });
    }
    return found;
}

}  // namespace zandrel_vocrest_json
