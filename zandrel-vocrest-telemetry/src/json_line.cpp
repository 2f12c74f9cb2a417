#include "zandrel_vocrest_telemetry/json_line.h"

#include <cstdint>

#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_telemetry::json {

using zandrel_vocrest_json::Value;

namespace {

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += zandrel_vocrest_math::text::hex_digits[(unit >> shift) & 0xF];
}

// Decodes one UTF-8 character at `index` and moves past it; a byte that starts no valid
// character gives U+FFFD and moves one byte.
std::uint32_t next_code_point(std::string_view text, std::size_t& index) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    std::size_t length = 0;
    std::uint32_t code = 0, least = 0;
    if (lead < 0x80) {
        ++index;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        ++index;
        return 0xFFFD;
    }
    if (index + length > text.size()) {
        ++index;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80) {
            ++index;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(index + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++index;
        return 0xFFFD;
    }
    index += length;
    return code;
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t index = 0;
    while (index < text.size()) {
        const std::uint32_t code = next_code_point(text, index);
        switch (code) {
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        if (code >= 0x20 && code <= 0x7E) {
            out += static_cast<char>(code);
        } else if (code > 0xFFFF) {
            const std::uint32_t v = code - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_u_escape(out, code);
        }
    }
    out += '"';
}

void write_value(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: out += "null"; return;
        case Value::Kind::boolean: out += value.as_bool() ? "true" : "false"; return;
        case Value::Kind::int64: out += std::to_string(*value.if_i64()); return;
        case Value::Kind::uint64: out += std::to_string(*value.if_u64()); return;
        case Value::Kind::float64: zandrel_vocrest_json::append_f64(out, *value.if_f64()); return;
        case Value::Kind::string: write_string(out, value.as_string()); return;
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            for (const Value& item : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                write_value(out, item);
            }
            out += ']';
            return;
        }
        case Value::Kind::object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                write_string(out, member.key);
                out += ": ";
                write_value(out, member.value);
            }
            out += '}';
            return;
        }
    }
}

std::string to_spaced_line(const Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace zandrel_vocrest_telemetry::json
