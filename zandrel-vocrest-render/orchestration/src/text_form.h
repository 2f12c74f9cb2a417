// The text form of any described record: every field by its key in declaration order, nested
// values in the same form, so that two values give one text exactly when they are equal. A
// record described in parts needs its parts' descriptions included where this is used.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/variant.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest_render::text_dump {

template <typename T>
void append(std::string& out, const T& value);

namespace detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_array : std::false_type {};
template <typename T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <typename T>
struct is_tuple_like : std::false_type {};
template <typename A, typename B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <typename... Ts>
struct is_tuple_like<std::tuple<Ts...>> : std::true_type {};

/// Floats as the shortest text that reads back to the same value, with the sign of zero and
/// NaN kept apart from the infinities.
template <typename F>
void append_float(std::string& out, F value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
    if (value != value) {
        // Every NaN is told apart by its bits.
        using Bits = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
        out += ':';
        out += std::to_string(std::bit_cast<Bits>(value));
    }
}

template <typename T>
void append_sequence(std::string& out, const T& values) {
    out += '[';
    bool first = true;
    for (const auto& v : values) {
        if (!first) out += ", ";
        first = false;
        append(out, v);
    }
    out += ']';
}

/// "key: value" for each field of description `D` over `record`, comma separated.
template <typename D, typename R>
void append_fields(std::string& out, const R& record, bool& first) {
    zandrel_vocrest_json::detail::for_each_field<D>([&](const auto& f) {
        if (!first) out += ", ";
        first = false;
        out += f.key;
        out += ": ";
        append(out, record.*(f.member));
    });
}

}  // namespace detail

template <typename T>
void append(std::string& out, const T& value) {
    namespace json = zandrel_vocrest_json;
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        detail::append_float(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out += json::write(json::Value(value));
    } else if constexpr (std::is_same_v<T, json::Value>) {
        out += json::write(value);
    } else if constexpr (json::HasEnum<T>) {
        const auto& names = json::Enum<T>::names;
        const auto index = static_cast<std::size_t>(value);
        out += index < std::size(names) ? std::string(names[index]) : std::to_string(index);
    } else if constexpr (json::HasVariant<T>) {
        out += json::Variant<T>::names[value.index()];
        std::visit(
            [&out](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                if constexpr (json::HasRecord<A>) {
                    out += ' ';
                    append(out, alternative);
                }
            },
            value);
    } else if constexpr (detail::is_optional<T>::value) {
        if (value) {
            out += "Some(";
            append(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (detail::is_vector<T>::value || detail::is_array<T>::value) {
        detail::append_sequence(out, value);
    } else if constexpr (detail::is_tuple_like<T>::value) {
        out += '(';
        std::apply(
            [&out](const auto&... parts) {
                bool first = true;
                ((out += first ? "" : ", ", first = false, append(out, parts)), ...);
            },
            value);
        out += ')';
    } else if constexpr (json::HasRecord<T>) {
        if constexpr (json::detail::HasFields<T>) {
            out += json::Record<T>::name;
            out += " {";
            bool first = true;
            detail::append_fields<T>(out, value, first);
            out += '}';
        } else if constexpr (requires { typename json::Record<T>::part_descriptions; }) {
            // A record described in parts: the parts' fields in order, as one record.
            using Parts = typename json::Record<T>::part_descriptions;
            out += json::Record<T>::name;
            out += " {";
            bool first = true;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (detail::append_fields<std::tuple_element_t<I, Parts>>(out, value, first), ...);
            }(std::make_index_sequence<std::tuple_size_v<Parts>>{});
            out += '}';
        } else {
            out += json::Record<T>::name;
            out += ' ';
            out += json::write(json::to_value(value));
        }
    } else {
        static_assert(sizeof(T) == 0, "no text form for this type");
    }
}

/// The text form of `value`.
template <typename T>
std::string of(const T& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace zandrel_vocrest_render::text_dump
