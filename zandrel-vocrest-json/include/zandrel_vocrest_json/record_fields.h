// Record descriptions, the light half of the record layer: each record is described once
// (name, fields in declaration order, strictness), and generic code reads it from text or
// from a generic value, writes it (record.h) and builds its JSON Schema (schema.h). A
// record's own header includes only this file; the sources that read, write or build
// schemas include record.h, so a change to the codecs rebuilds only those.
//
// A description sits next to the record's own header:
//
//   template <> struct zandrel_vocrest_json::Record<TempoPoint> {
//       static constexpr std::string_view name = "TempoPoint";
//       static constexpr std::string_view description = "...";          // optional
//       static constexpr Strictness strictness = Strictness::skip_unknown;
//       static TempoPoint defaults();                                   // optional, else T{}
//       static constexpr auto fields = field_list(
//           field("beat", &TempoPoint::beat).required(),
//           field("sample", &TempoPoint::sample).required());
//   };
//
// Enumerations without data name their variants in declaration order (the enumerators must
// be 0, 1, 2, ... in that order):
//
//   template <> struct zandrel_vocrest_json::Enum<TempoOrigin> {
//       static constexpr std::string_view name = "TempoOrigin";
//       static constexpr std::array names{"default", "detected", "user", "host"};
//       static constexpr std::string_view description = "...";         // optional
//       static constexpr std::array descriptions{"...", "...", ...};    // optional, per variant
//   };
//
// A record whose shape no field table fits leaves out `fields` and gives
//   static Result<T> from_value(const Value&);   static Value to_value(const T&);
// and optionally `static Result<T> from_text(TextReader&)`, `static void write(TextWriter&,
// const T&)` and `static Value schema(SchemaBuilder&)`.
//
// Member types map to kinds: bool, fixed-width integers (expected text "u32", "i64", ...;
// 64-bit unsigned is "u64" unless the field says `.usize()`), float ("f32", written at its
// own width in text and widened exactly in values), double ("f64"), std::string ("a string"),
// std::filesystem::path ("path string"), Value (anything), std::optional<T> (null is none),
// std::vector<T> ("a sequence"), std::array<T, N> ("an array of length N"), std::pair and
// std::tuple ("a tuple of size N"), std::map<std::string, T> ("a map"), enumerations and
// nested records; std::variant enumerations whose variants carry fields are in variant.h.
//
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_json {

using zandrel_vocrest_math::Result;

class TextReader;
class TextWriter;

/// Whether a record skips object keys it does not know (document records), refuses them with
/// the unknown-field error (configuration records), or refuses them naming the nearest key
/// when the unknown one looks like a misspelling of it (command arguments, typed by people).
enum class Strictness { skip_unknown, refuse_unknown, refuse_naming_nearest };

/// Whether records of this strictness refuse keys they do not know.
constexpr bool refuses_unknown(Strictness s) { return s != Strictness::skip_unknown; }

/// The description of record `T`; specialise it next to the record.
template <typename T>
struct Record;

/// The variant names of enumeration `E`; specialise it next to the enumeration.
template <typename E>
struct Enum;

/// The variant names of `std::variant` type `V`, one per alternative in order (variant.h).
template <typename V>
struct Variant;

/// How one C++ type reads, writes and describes itself (record.h). A type whose form no
/// description fits declares an explicit specialisation next to the type, with the five
/// functions of record.h's codecs, and defines them in its source.
template <typename M, typename Enable = void>
struct Codec;

/// One part of a record described in parts (record.h).
template <typename T>
struct RecordPart;

/// How a float reads JSON null: refused (the invalid-type error), as NaN, or as +infinity.
enum class NullFloat : std::uint8_t { refused, nan, infinity };

/// Options that reach every value inside a field (the elements of a list, too).
struct FieldFlags {
    bool usize = false;                      // 64-bit unsigned is a count: "usize", "uint"
    NullFloat null_float = NullFloat::refused;
    // The numbers the field accepts (each element of a list alike); a number outside is
    // refused naming the field and the range, and the schema gives both bounds.
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    // A stored value outside the range is read as it is and held to it by `hold_ranges`
    // (record.h) instead of being refused: for documents, whose files may carry anything.
    bool held = false;
    // In a pair ([a, b]: std::pair, or std::array of two) the range of the second number, when
    // it has one of its own; the first takes `minimum` and `maximum`. Without, both do.
    double second_minimum = -std::numeric_limits<double>::infinity();
    double second_maximum = std::numeric_limits<double>::infinity();

    constexpr bool has_second_range() const {
        return second_minimum != -std::numeric_limits<double>::infinity() ||
               second_maximum != std::numeric_limits<double>::infinity();
    }
    constexpr bool has_range() const {
        return minimum != -std::numeric_limits<double>::infinity() ||
               maximum != std::numeric_limits<double>::infinity() || has_second_range();
    }
    /// The options of a pair's second number: the second range as its range, where given.
    constexpr FieldFlags second_of_pair() const {
        FieldFlags f = *this;
        if (has_second_range()) {
            f.minimum = second_minimum;
            f.maximum = second_maximum;
        }
        f.second_minimum = -std::numeric_limits<double>::infinity();
        f.second_maximum = std::numeric_limits<double>::infinity();
        return f;
    }
    /// The options of a pair's first number.
    constexpr FieldFlags first_of_pair() const {
        FieldFlags f = *this;
        f.second_minimum = -std::numeric_limits<double>::infinity();
        f.second_maximum = std::numeric_limits<double>::infinity();
        return f;
    }
};

/// Builds JSON Schemas: holds the definitions collected so far (schema.h).
class SchemaBuilder;

/// The codec of a record whose reading, writing and schema are compiled once, in one source
/// of its library, instead of in every file that reads or writes it (or a record that holds
/// it). Next to the description:
///
///   template <> struct zandrel_vocrest_json::Codec<DetectConfig> : CompiledCodec<DetectConfig> {};
///   extern template struct zandrel_vocrest_json::CompiledCodec<DetectConfig>;
///
/// and in the one source, which includes record.h and the headers of every nested record:
///
///   template struct zandrel_vocrest_json::CompiledCodec<DetectConfig>;
///
/// The JSON form is the record's own (record.h defines these by the generic record codec).
template <typename T>
struct CompiledCodec {
    static Result<void> from_value(const Value& v, T& out, const FieldFlags& flags);
    static Result<void> from_text(TextReader& r, T& out, const FieldFlags& flags);
    static Value to_value(const T& record, const FieldFlags& flags);
    static void write(TextWriter& w, const T& record, const FieldFlags& flags);
    static Value schema(SchemaBuilder& b, const FieldFlags& flags);
};

/// The record of a type that is read and written as a plain record `F` and rebuilt from it
/// (repaired on reading). The type's `Record` derives from this, gives its name and description
/// and the two conversions
///
///   static T from_fields(F&& fields);    // what a reading gives
///   static F to_fields(const T& value);
///
/// and its library compiles the functions below once, as for `CompiledCodec` (record.h defines
/// them): `extern template struct zandrel_vocrest_json::RecordThroughFields<T, F>;` beside the
/// record, `template struct zandrel_vocrest_json::RecordThroughFields<T, F>;` in the one source.
template <typename T, typename F>
struct RecordThroughFields {
    using Fields = F;
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static Result<T> from_value(const Value& value);
    static Result<T> from_text(TextReader& reader);
    static Value to_value(const T& value);
    static void write(TextWriter& writer, const T& value);
    static Value schema(SchemaBuilder& builder);
};

/// One field of a record description. Built by `field(key, &T::member)` and refined by the
/// chained options below; every option returns a changed copy, so descriptions stay constexpr.
template <typename Owner, typename M>
struct Field {
    using owner_type = Owner;
    using member_type = M;

    std::string_view key;
    M Owner::*member;
    std::string_view alias_key{};
    std::string_view description_text{};
    std::string_view format_text{};
    bool is_required = false;
    bool is_required_in_array = false;
    bool is_written = true;
    bool is_read = true;
    bool shows_default = true;
    std::string_view output_kind{};   // set: the field names a file the command writes
    FieldFlags flags{};
    bool (*skip_fn)(const M&) = nullptr;
    M (*absent_fn)() = nullptr;
    M (*null_fn)() = nullptr;
    Result<M> (*codec_from_value)(const Value&) = nullptr;
    Value (*codec_to_value)(const M&) = nullptr;
    Value (*codec_schema)() = nullptr;

    /// Absent in an object: "missing field `key`"; missing in an array: invalid length.
    constexpr Field required() const { return with([](Field& f) { f.is_required = true; }); }
    /// Optional in the object form, but the array form must reach it.
    constexpr Field required_in_array() const {
        return with([](Field& f) { f.is_required_in_array = true; });
    }
    /// A second accepted key name when reading.
    constexpr Field alias(std::string_view other) const {
        Field f = *this;
        f.alias_key = other;
        return f;
    }
    /// The schema description of the field.
    constexpr Field describe(std::string_view text) const {
        Field f = *this;
        f.description_text = text;
        return f;
    }
    /// Replaces the schema "format" of the field.
    constexpr Field format(std::string_view text) const {
        Field f = *this;
        f.format_text = text;
        return f;
    }
    /// Never written (still read).
    constexpr Field not_written() const { return with([](Field& f) { f.is_written = false; }); }
    /// Never read: the field keeps its default and its key is skipped when met (also by a
    /// record that refuses unknown keys, so that the record reads its own writing).
    constexpr Field not_read() const { return with([](Field& f) { f.is_read = false; }); }
    /// Left out when writing while `skip(value)` holds.
    constexpr Field skip_if(bool (*skip)(const M&)) const {
        Field f = *this;
        f.skip_fn = skip;
        return f;
    }
    /// Left out when writing while the optional holds no value.
    constexpr Field skip_if_none() const {
        Field f = *this;
        f.skip_fn = [](const M& v) { return !v.has_value(); };
        return f;
    }
    /// Left out when writing while the container is empty.
    constexpr Field skip_if_empty() const {
        Field f = *this;
        f.skip_fn = [](const M& v) { return v.empty(); };
        return f;
    }
    /// The value taken when the key is absent, where it differs from the record's default.
    constexpr Field when_absent(M (*absent)()) const {
        Field f = *this;
        f.absent_fn = absent;
        return f;
    }
    /// The value that JSON null reads as (for a field that is not optional).
    constexpr Field null_as(M (*value_for_null)()) const {
        Field f = *this;
        f.null_fn = value_for_null;
        return f;
    }
    /// Floats in this field (a list's elements too) read null as NaN.
    constexpr Field null_as_nan() const {
        return with([](Field& f) { f.flags.null_float = NullFloat::nan; });
    }
    /// Floats in this field read null as +infinity.
    constexpr Field null_as_infinity() const {
        return with([](Field& f) { f.flags.null_float = NullFloat::infinity; });
    }
    /// Numbers in this field (a list's elements too) lie from `lo` to `hi`, both included.
    constexpr Field range(double lo, double hi) const {
        Field f = *this;
        f.flags.minimum = lo;
        f.flags.maximum = hi;
        return f;
    }
    /// The field holds pairs ([a, b], a list's elements too) whose first number lies from
    /// `first_lo` to `first_hi` and whose second from `second_lo` to `second_hi`, all included.
    constexpr Field pair_ranges(double first_lo, double first_hi, double second_lo, double second_hi) const {
        Field f = range(first_lo, first_hi);
        f.flags.second_minimum = second_lo;
        f.flags.second_maximum = second_hi;
        return f;
    }
    /// The field names a file that is written, holding `kind` (what the command layer's
    /// output check calls it: "audio", "midi", "project"...): that check runs on it whenever
    /// it is given, before anything is written. Only a text or a path (optional or not) names a
    /// file.
    constexpr Field output(std::string_view kind) const {
        Field f = *this;
        f.output_kind = kind;
        return f;
    }
    /// A stored number of this field lies from `lo` to `hi`: the schema gives both bounds, a
    /// reading keeps what it finds, and `hold_ranges` holds a number outside to the range.
    constexpr Field held_range(double lo, double hi) const {
        Field f = range(lo, hi);
        f.flags.held = true;
        return f;
    }
    /// 64-bit unsigned integers in this field are counts ("usize", schema format "uint").
    constexpr Field usize() const { return with([](Field& f) { f.flags.usize = true; }); }
    /// The schema shows no "default" for this field.
    constexpr Field no_schema_default() const {
        return with([](Field& f) { f.shows_default = false; });
    }
    /// A codec of its own for this field: `C::from_value(const Value&) -> Result<M>`,
    /// `C::to_value(const M&) -> Value`, optionally `C::schema() -> Value`.
    template <typename C>
    constexpr Field codec() const {
        Field f = *this;
        f.codec_from_value = &C::from_value;
        f.codec_to_value = &C::to_value;
        if constexpr (requires { C::schema(); }) f.codec_schema = &C::schema;
        return f;
    }

private:
    template <typename Fn>
    constexpr Field with(Fn change) const {
        Field f = *this;
        change(f);
        return f;
    }
};

/// `field("beat", &TempoPoint::beat)`: a field with the record's default when absent.
template <typename Owner, typename M>
constexpr Field<Owner, M> field(std::string_view key, M Owner::*member) {
    return Field<Owner, M>{key, member};
}

namespace detail {

template <std::size_t I, typename F>
struct FieldSlot {
    F field;
};

template <typename Indices, typename... Fs>
struct FieldSlots;

template <std::size_t... I, typename... Fs>
struct FieldSlots<std::index_sequence<I...>, Fs...> : FieldSlot<I, Fs>... {};

}  // namespace detail

/// The field table of a description: a flat aggregate, one base per field, so that a long
/// description costs the compiler one step per field (a `std::tuple` of distinct field types
/// costs it a nested instantiation with constraint checks per element, in every file that
/// includes the description). Walked by `apply_fields`.
template <typename... Fs>
struct FieldList : detail::FieldSlots<std::index_sequence_for<Fs...>, Fs...> {};

/// `field_list(field("beat", &TempoPoint::beat), ...)`: the `fields` of a description.
template <typename... Fs>
constexpr FieldList<Fs...> field_list(Fs... fs) {
    return FieldList<Fs...>{{{fs}...}};
}

/// `head`'s fields followed by `more`: a description that starts with fields several records
/// share (made for each owner by one function) and goes on with its own.
template <typename... Hs, typename... Ms>
constexpr FieldList<Hs..., Ms...> join_fields(const FieldList<Hs...>& head, Ms... more);

/// `fn(fields...)` over a field table (a `FieldList` or a `std::tuple` of fields).
template <typename Fn, std::size_t... I, typename... Fs>
constexpr decltype(auto) apply_fields(Fn&& fn, const detail::FieldSlots<std::index_sequence<I...>, Fs...>& list) {
    return fn(static_cast<const detail::FieldSlot<I, Fs>&>(list).field...);
}
template <typename Fn, typename... Fs>
constexpr decltype(auto) apply_fields(Fn&& fn, const std::tuple<Fs...>& list) {
    return std::apply(fn, list);
}

template <typename... Hs, typename... Ms>
constexpr FieldList<Hs..., Ms...> join_fields(const FieldList<Hs...>& head, Ms... more) {
    return apply_fields([&](const Hs&... first) { return field_list(first..., more...); }, head);
}

}  // namespace zandrel_vocrest_json

template <typename... Fs>
struct std::tuple_size<zandrel_vocrest_json::FieldList<Fs...>>
    : std::integral_constant<std::size_t, sizeof...(Fs)> {};
