/*
 * Words the faults reported for records, builds the JSON Schema parts that describe fields and
 * enums, and converts file system paths to and from JSON strings. The message functions put ready
 * text together and know nothing of positions; a reader's own faults add line and column. The
 * schema functions take a value, extend or wrap it and hand it back, so they can be applied one
 * after another. The path codec has a pair of functions for generic values and a pair for streamed
 * text, and both pairs accept and produce the same strings.
 */
#include "zandrel_vocrest_json/record.h"

#include <cmath>

#include "zandrel_vocrest_json/short_number.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_json {

using zandrel_vocrest_math::fail;

// ---- messages -------------------------------------------------------------------

namespace messages {

// Gives `a`, then `a` or `b`, then one of `a`, `b`, `c`, for one, two and three names. No names
// give an empty text, so callers that need a sentence test for that first.
std::string expected_names(std::span<const std::string_view> names) {
    std::string out;
    auto append_name = [&](std::string_view name) {
        out += '`';
        out += name;
        out += '`';
    };
    if (names.size() == 1) {
        append_name(names[0]);
    } else if (names.size() == 2) {
        append_name(names[0]);
        out += " or ";
        append_name(names[1]);
    } else if (!names.empty()) {
        out += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            append_name(names[i]);
        }
    }
    return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    std::string out = "invalid value: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    std::string out = "invalid length ";
    out += std::to_string(length);
    out += ", expected ";
    out += expected;
    return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
    std::string out = "unknown field `";
    out += key;
    if (names.empty()) {
        out += "`, there are no fields";
    } else {
        out += "`, expected ";
        out += expected_names(names);
    }
    return out;
}

std::string unknown_field_naming_nearest(std::string_view key, std::span<const std::string_view> names) {
    const auto nearest = zandrel_vocrest_math::text::nearest_name(key, names);
    // With no near name to offer, the message falls back to the full list of names.
    if (!nearest) return unknown_field(key, names);
    std::string out = "unknown field `";
    out += key;
    out += "`, did you mean `";
    out += *nearest;
    out += "`?";
    return out;
}

std::string number(double value) {
    if (std::isnan(value)) return "NaN";
    return format_short(value);
}

std::string number(float value) {
    if (std::isnan(value)) return "NaN";
    std::string text = format_f32(value);
    // Whole numbers lose their ending: "3.0" becomes "3", while "0.5" stays. The size test keeps a
    // bare ".0" from becoming empty.
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

std::string out_of_range(std::string_view key, std::string_view found, double minimum, double maximum) {
    std::string out = "`";
    out += key;
    out += "` out of range ";
    out += format_short(minimum);
    out += " to ";
    out += format_short(maximum);
    out += ": ";
    out += found;
    return out;
}

std::string held_to_range(std::string_view path, std::string_view found, double bound) {
    std::string out = "`";
    out += path;
    out += "` held to ";
    out += format_short(bound);
    out += ": ";
    out += found;
    return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string out = "unknown variant `";
    out += name;
    if (names.empty()) {
        out += "`, there are no variants";
    } else {
        out += "`, expected ";
        out += expected_names(names);
    }
    return out;
}

std::string missing_field(std::string_view key) {
    std::string out = "missing field `";
    out += key;
    out += '`';
    return out;
}

std::string duplicate_field(std::string_view key) {
    std::string out = "duplicate field `";
    out += key;
    out += '`';
    return out;
}

std::string struct_with_elements(std::string_view name, std::size_t count) {
    std::string out = "struct ";
    out += name;
    out += " with ";
    out += std::to_string(count);
    out += count == 1 ? " element" : " elements";
    return out;
}

}  // namespace messages

// ---- schema pieces ------------------------------------------------------------------

namespace detail {

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

std::string tuple_of_size(std::size_t n) { return "a tuple of size " + std::to_string(n); }

void add_range(Value& schema, const FieldFlags& flags) {
    // An infinite limit means no limit, and JSON has no number for it, so it is left out.
    if (std::isfinite(flags.minimum)) {
        const Value* held = schema.find("minimum");
        // A minimum already in the schema is raised but not lowered: a held 0 stays against -5 and
        // gives way to 2.
        if (held == nullptr || held->as_f64() < flags.minimum) schema["minimum"] = flags.minimum;
    }
    if (std::isfinite(flags.maximum)) schema["maximum"] = flags.maximum;
}

Value reference_schema(std::string_view name) {
    return Value::object({{"$ref", "#/definitions/" + std::string(name)}});
}

Value optional_schema(Value inner) {
    Object* o = inner.if_object();
    if (o == nullptr) return inner;
    // A reference, or a schema without "type", has no type list to extend, so null is offered as
    // an alternative beside it. `o` points into `inner` and must not be used once `inner` is
    // moved.
    if (o->contains("$ref") || !o->contains("type"))
        return Value::object(
            {{"anyOf", Value::array({std::move(inner), Value::object({{"type", "null"}})})}});
    Value& type = (*o)["type"];
    // "number" becomes ["number", "null"]. A list gets "null" added unless it is there already, so
    // applying this twice changes nothing more.
    if (type.is_string()) {
        type = Value::array({type, "null"});
    } else if (Array* types = type.if_array()) {
        bool has_null = false;
        for (const Value& t : *types) has_null = has_null || t == Value("null");
        if (!has_null) types->push_back("null");
    }
    return inner;
}

Value enum_schema(std::span<const std::string_view> names,
                  std::span<const std::string_view> descriptions, std::string_view description) {
    // A single non-empty description is enough to switch the form: a plain "enum" list has no
    // place for a text per name, so each name then becomes its own "oneOf" alternative.
    bool described = false;
    for (std::string_view d : descriptions) described = described || !d.empty();
    Value s = Value::object();
    if (described) {
        Array alternatives;
        for (std::size_t i = 0; i < names.size(); ++i) {
            Value alternative =
                Value::object({{"type", "string"}, {"enum", Value::array({names[i]})}});
            // `descriptions` may be shorter than `names`; names beyond its end get no text.
            if (i < descriptions.size() && !descriptions[i].empty())
                alternative["description"] = descriptions[i];
            alternatives.push_back(std::move(alternative));
        }
        s["oneOf"] = Value(std::move(alternatives));
    } else {
        Array values;
        for (std::string_view name : names) values.push_back(Value(name));
        s["type"] = "string";
        s["enum"] = Value(std::move(values));
    }
    if (!description.empty()) s["description"] = description;
    return s;
}

Value field_schema(Value type_schema, std::string_view description, const Value* default_value,
                   std::string_view format) {
    // Done before the early return, so that a format is kept even without a description or
    // default.
    if (!format.empty() && type_schema.is_object()) type_schema["format"] = format;
    if (description.empty() && default_value == nullptr) return type_schema;
    // A reference is wrapped in "allOf" because older JSON Schema drafts ignore keys that stand
    // beside "$ref". A schema that is not an object cannot hold keys, so an empty object takes its
    // place.
    Value s;
    if (!type_schema.is_object())
        s = Value::object();
    else if (type_schema.contains("$ref"))
        s = Value::object({{"allOf", Value::array({std::move(type_schema)})}});
    else
        s = std::move(type_schema);
    if (!description.empty()) s["description"] = description;
    // A null pointer means no default, whereas a pointer to a null value writes "default": null.
    if (default_value != nullptr) s["default"] = *default_value;
    return s;
}

}  // namespace detail

// ---- paths ------------------------------------------------------------------------

namespace {

}  // namespace

Result<void> Codec<std::filesystem::path>::from_value(const Value& v, std::filesystem::path& out,
                                                      const FieldFlags&) {
    if (!v.is_string()) return fail(messages::invalid_type(describe(v), "path string"));
    out = std::filesystem::path(v.as_string());
    return {};
}

Result<void> Codec<std::filesystem::path>::from_text(TextReader& r, std::filesystem::path& out,
                                                     const FieldFlags&) {
    const int c = r.peek();
    if (c == '"') {
        auto text = r.parse_string();
        if (!text) return fail(std::move(text).error());
        out = std::filesystem::path(std::move(*text));
        return {};
    }
    // Handled apart because `invalid_type` would report the end of the text as "expected value".
    if (c < 0) return fail(r.error_at_peek("EOF while parsing a value"));
    return fail(r.invalid_type("path string"));
}

Value Codec<std::filesystem::path>::to_value(const std::filesystem::path& p, const FieldFlags&) {
    // A path's bytes need not be UTF-8 on every platform, but JSON text must be. A path that had
    // to be altered here does not read back as the same path.
    return Value(zandrel_vocrest_math::text::utf8_or_replaced(p.string()));
}

void Codec<std::filesystem::path>::write(TextWriter& w, const std::filesystem::path& p,
                                         const FieldFlags&) {
    w.string(zandrel_vocrest_math::text::utf8_or_replaced(p.string()));
}

}  // namespace zandrel_vocrest_json
