// Enumerations whose variants may carry fields, held as a std::variant: a variant without
// fields is its name ("window", or {"window": null}); a variant with fields is an object
// with the name as its only key and the fields as its value ({"tolerance": {...}}).
//
//   struct Window {};                       // no fields: an empty type without a Record
//   struct Tolerance { double unit_seconds = 0.0; ... };   // described by Record<Tolerance>
//   using QuantizeLaw = std::variant<Window, Proportional, Tolerance>;
//
//   template <> struct zandrel_vocrest_json::Variant<QuantizeLaw> {
//       static constexpr std::string_view name = "QuantizeLaw";
//       static constexpr std::array names{"window", "proportional", "tolerance"};
//       static constexpr std::string_view description = "...";   // optional
//   };
//
// The fields of a variant follow the rules of records (object or array form, required keys,
// strictness of the alternative's Record). Its Record may give `expected` (for example
// "struct variant QuantizeLaw::Tolerance"), the text that type errors of its content name, and
// `unit_expected`, the text that a unit variant given in its place is refused with (else
// "struct variant"). A `Variant` that gives `object_content_only = true` (the configuration
// records' enumerations) takes the fields of a variant only as an object; otherwise an array
// of them in declaration order is accepted too.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <variant>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_json {

template <typename V>
concept HasVariant = requires { Variant<V>::names; };

namespace detail {

template <typename V, typename Fn, std::size_t... I>
Result<void> with_alternative(std::size_t index, Fn&& fn, std::index_sequence<I...>) {
    Result<void> result;
    (void)((I == index ? (result = fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    return result;
}

template <typename V>
int variant_index(std::string_view name) {
    const auto& names = Variant<V>::names;
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (std::string_view(names[i]) == name) return static_cast<int>(i);
    return -1;
}

template <typename V>
std::array<std::string_view, std::variant_size_v<V>> variant_names() {
    std::array<std::string_view, std::variant_size_v<V>> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = Variant<V>::names[i];
    return out;
}

}  // namespace detail

template <typename V>
    requires HasVariant<V>
struct Codec<V> {
    static constexpr std::size_t count = std::variant_size_v<V>;
    using Indices = std::make_index_sequence<count>;
    template <std::size_t I>
    using Alternative = std::variant_alternative_t<I, V>;
    template <std::size_t I>
    static constexpr bool has_fields = detail::HasFields<Alternative<I>>;

    static_assert(std::size(Variant<V>::names) == count, "one name per alternative");

    static constexpr bool object_content_only = [] {
        if constexpr (requires { Variant<V>::object_content_only; })
            return Variant<V>::object_content_only;
        else
            return false;
    }();

    /// What a unit variant given for a data variant is refused as expecting: the alternative's
    /// `unit_expected` text ("struct variant TimeGrid::Seconds") when its Record gives one.
    template <std::size_t I>
    static constexpr std::string_view struct_variant_expected() {
        if constexpr (requires { Record<Alternative<I>>::unit_expected; })
            return Record<Alternative<I>>::unit_expected;
        else
            return "struct variant";
    }

    static Result<void> from_value(const Value& v, V& out, const FieldFlags&) {
        using detail::fail_text;
        if (v.is_string()) {
            const int index = lookup(v.as_string());
            if (index < 0) return fail_text(unknown(v.as_string()));
            return detail::with_alternative<V>(
                static_cast<std::size_t>(index),
                [&](auto i) -> Result<void> {
                    if constexpr (has_fields<decltype(i)::value>) {
                        return fail_text(messages::invalid_type(
                            "unit variant", struct_variant_expected<decltype(i)::value>()));
                    } else {
                        out.template emplace<decltype(i)::value>();
                        return {};
                    }
                },
                Indices{});
        }
        if (const Object* members = v.if_object()) {
            if (members->size() != 1)
                return fail_text(messages::invalid_value("map", "map with a single key"));
            const Member& only = *members->begin();
            const int index = lookup(only.key);
            if (index < 0) return fail_text(unknown(only.key));
            return detail::with_alternative<V>(
                static_cast<std::size_t>(index),
                [&](auto i) -> Result<void> {
                    if constexpr (has_fields<decltype(i)::value>) {
                        if (!only.value.is_object() && (object_content_only || !only.value.is_array()))
                            return fail_text(messages::invalid_type(describe(only.value), "struct variant"));
                        Alternative<decltype(i)::value> fields{};
                        auto read = detail::record_from_value(only.value, fields);
                        if (!read) return read;
                        out.template emplace<decltype(i)::value>(std::move(fields));
                        return {};
                    } else {
                        if (!only.value.is_null())
                            return fail_text(messages::invalid_type(describe(only.value), "unit"));
                        out.template emplace<decltype(i)::value>();
                        return {};
                    }
                },
                Indices{});
        }
        return fail_text(messages::invalid_type(describe(v), "string or map"));
    }

    static Result<void> from_text(TextReader& r, V& out, const FieldFlags&) {
        using zandrel_vocrest_math::fail;
        const int c = r.peek();
        if (c == '"') {
            auto name = r.parse_string();
            if (!name) return fail(std::move(name).error());
            const int index = lookup(*name);
            if (index < 0) return fail(r.error_here(unknown(*name)));
            return detail::with_alternative<V>(
                static_cast<std::size_t>(index),
                [&](auto i) -> Result<void> {
                    if constexpr (has_fields<decltype(i)::value>) {
                        return fail(r.error_here(messages::invalid_type(
                            "unit variant", struct_variant_expected<decltype(i)::value>())));
                    } else {
                        out.template emplace<decltype(i)::value>();
                        return {};
                    }
                },
                Indices{});
        }
        if (c != '{') {
            if (c < 0) return fail(r.error_at_peek("EOF while parsing a value"));
            return fail(r.error_at_peek("expected value"));
        }
        auto name = detail::enter_variant(r);
        if (!name) return fail(std::move(name).error());
        const int index = lookup(*name);
        if (index < 0) return fail(r.error_here(unknown(*name)));
        auto colon = r.parse_colon();
        if (!colon) return colon;
        auto content = detail::with_alternative<V>(
            static_cast<std::size_t>(index),
            [&](auto i) -> Result<void> {
                if constexpr (has_fields<decltype(i)::value>) {
                    const int p = r.peek();
                    if (p != '{' && (object_content_only || p != '[')) {
                        if (p < 0) return fail(r.error_at_peek("EOF while parsing a value"));
                        return fail(r.invalid_type(detail::struct_name<Alternative<decltype(i)::value>>()));
                    }
                    Alternative<decltype(i)::value> fields{};
                    auto read = detail::record_from_text(r, fields);
                    if (!read) return read;
                    out.template emplace<decltype(i)::value>(std::move(fields));
                    return {};
                } else {
                    const int u = r.peek();
                    if (u == 'n') {
                        r.advance();
                        auto rest = r.parse_keyword_rest("ull");
                        if (!rest) return rest;
                        out.template emplace<decltype(i)::value>();
                        return {};
                    }
                    if (u < 0) return fail(r.error_at_peek("EOF while parsing a value"));
                    return fail(r.invalid_type("unit"));
                }
            },
            Indices{});
        if (!content) return content;
        return detail::leave_variant(r);
    }

    static Value to_value(const V& v, const FieldFlags&) {
        return std::visit(
            [&](const auto& alternative) -> Value {
                using A = std::remove_cvref_t<decltype(alternative)>;
                const std::string_view name = Variant<V>::names[v.index()];
                if constexpr (detail::HasFields<A>)
                    return Value::object({{std::string(name), detail::record_to_value(alternative)}});
                else
                    return Value(name);
            },
            v);
    }

    static void write(TextWriter& w, const V& v, const FieldFlags&) {
        std::visit(
            [&](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                const std::string_view name = Variant<V>::names[v.index()];
                if constexpr (detail::HasFields<A>) {
                    w.begin_object();
                    w.key(name);
                    detail::record_write(w, alternative);
                    w.end_object();
                } else {
                    w.string(name);
                }
            },
            v);
    }

    /// A reference to the definition: a "oneOf" of the names without fields (one string
    /// enumeration) and one single-key object per variant with fields.
    static Value schema(SchemaBuilder& b, const FieldFlags&) {
        return b.reference_named(Variant<V>::name, [&] {
            Array alternatives;
            Array unit_names;
            Array with_fields;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (
                    [&] {
                        const std::string_view name = Variant<V>::names[I];
                        if constexpr (has_fields<I>) {
                            with_fields.push_back(Value::object(
                                {{"type", "object"},
                                 {"required", Value::array({name})},
                                 {"properties",
                                  Value::object({{std::string(name),
                                                  detail::record_schema<Alternative<I>>(b)}})},
                                 {"additionalProperties", false}}));
                        } else {
                            unit_names.push_back(Value(name));
                        }
                    }(),
                    ...);
            }(Indices{});
            if (!unit_names.empty())
                alternatives.push_back(
                    Value::object({{"type", "string"}, {"enum", Value(std::move(unit_names))}}));
            for (Value& alternative : with_fields) alternatives.push_back(std::move(alternative));
            Value definition = Value::object({{"oneOf", Value(std::move(alternatives))}});
            if constexpr (requires { Variant<V>::description; })
                if (!std::string_view(Variant<V>::description).empty())
                    definition["description"] = std::string_view(Variant<V>::description);
            return definition;
        });
    }

private:
    static int lookup(std::string_view name) { return detail::variant_index<V>(name); }
    static std::string unknown(std::string_view name) {
        const auto names = detail::variant_names<V>();
        return messages::unknown_variant(name, names);
    }
};

}  // namespace zandrel_vocrest_json
