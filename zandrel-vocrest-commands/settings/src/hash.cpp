// The settings hash and the compact text it is computed from, with its own float form.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/sha256.h"

namespace zandrel_vocrest_commands::tuning_settings {

namespace {

using zandrel_vocrest_json::Member;

// Shortest round-trip digits of |x| and the decimal exponent of the first digit, from the
// scientific form of `to_chars` ("d.ddde+XX").
void append_float(std::string& out, double x) {
    // JSON has no form for NaN or infinity. They must leave here, since their text has no exponent
    // part for the parsing below to find.
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    // Zero keeps its sign, so 0.0 and -0.0 give different hashes.
    if (x == 0.0) {
        out += std::signbit(x) ? "-0.0" : "0.0";
        return;
    }
    char buffer[64];
    // The shortest form of a double is far below 64 characters, so the error code is not needed.
    // The sign is left off and added back later.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits.push_back(text[i]);
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over: "e+16" reads as 16,
    // "e-06" as -6.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    if (std::signbit(x)) out.push_back('-');
    const int count = static_cast<int>(digits.size());
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            // For 0.0015 the digits are "15" and the exponent is -3, giving "0.", two zeros, then
            // "15".
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            // For 1500 the digits are "15" and the exponent is 3, so two zeros are added to make
            // "1500.0".
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            // For 12.5 the digits are "125" and the exponent is 1, so the point goes after two
            // digits.
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
        return;
    }
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    // Printed as a plain integer, which drops the padding of to_chars: "1e-06" becomes "1e-6".
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

void append_value(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: out += "null"; break;
        case Value::Kind::boolean: out += value.as_bool() ? "true" : "false"; break;
        // Signed and unsigned integers print alike, so 8 hashes the same from either kind, while
        // the float 8.0 prints as "8.0" and does not.
        case Value::Kind::int64: out += std::to_string(*value.if_i64()); break;
        case Value::Kind::uint64: out += std::to_string(*value.if_u64()); break;
        case Value::Kind::float64: append_float(out, *value.if_f64()); break;
        case Value::Kind::string: zandrel_vocrest_json::append_quoted(out, *value.if_string()); break;
        case Value::Kind::array: {
            out.push_back('[');
            bool first = true;
            for (const Value& item : *value.if_array()) {
                if (!first) out.push_back(',');
                first = false;
                append_value(out, item);
            }
            out.push_back(']');
            break;
        }
        case Value::Kind::object: {
            out.push_back('{');
            bool first = true;
            // Members go out in the order the object holds them, with no sorting here, so that
            // order is part of the hash.
            for (const Member& member : *value.if_object()) {
                if (!first) out.push_back(',');
                first = false;
                zandrel_vocrest_json::append_quoted(out, member.key);
                out.push_back(':');
                append_value(out, member.value);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string hash_text(const Value& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string hash_json(const Value& value) {
    const std::string text = hash_text(value);
    const auto digest = zandrel_vocrest_model::sha256::digest(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return zandrel_vocrest_math::text::hex(std::span(digest).first(8));
}

}  // namespace zandrel_vocrest_commands::tuning_settings
