#include "zandrel_vocrest_model/prefs.h"

#include <cmath>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

double assign_with(PitchNaming naming, double cents, double anchor, double margin_cents) {
    const double d = (cents - anchor) / 100.0;
    const double k = naming == PitchNaming::floor
                         ? std::floor(d + margin_cents / 100.0)
                         : zandrel_vocrest_math::numeric::round_half_away(d);
    return anchor + k * 100.0;
}

double assign(PitchNaming naming, double cents, double anchor) {
    if (naming == PitchNaming::floor) return anchor + std::floor((cents - anchor) / 100.0 + 0.28) * 100.0;
    return assign_with(naming, cents, anchor, 0.0);
}

}  // namespace zandrel_vocrest_model

// ---- time grid JSON ---------------------------------------------------------

namespace zandrel_vocrest_json {

using zandrel_vocrest_model::TimeGrid;
using zandrel_vocrest_model::prefs_json::TimeGridNote;
using zandrel_vocrest_model::prefs_json::TimeGridSeconds;

namespace {

constexpr std::array<std::string_view, 5> time_grid_names{"off", "seconds", "bar", "note", "auto"};


Result<TimeGrid> unit_variant(std::string_view name) {
    if (name == "off") return TimeGrid::off();
    if (name == "bar") return TimeGrid::bar();
    if (name == "auto") return TimeGrid::automatic();
    if (name == "seconds")
        return zandrel_vocrest_math::fail(messages::invalid_type("unit variant", "struct variant TimeGrid::Seconds"));
    if (name == "note")
        return zandrel_vocrest_math::fail(messages::invalid_type("unit variant", "struct variant TimeGrid::Note"));
    return zandrel_vocrest_math::fail(messages::unknown_variant(name, time_grid_names));
}

}  // namespace

Result<TimeGrid> Record<TimeGrid>::from_value(const Value& value) {
    if (value.is_string()) return unit_variant(value.as_string());
    const Object* members = value.if_object();
    if (members == nullptr || members->size() != 1) return zandrel_vocrest_math::fail("expected value");
    const Member& only = *members->begin();
    if (only.key == "seconds") {
        auto body = zandrel_vocrest_json::from_value<TimeGridSeconds>(only.value);
        if (!body) return zandrel_vocrest_math::fail(std::move(body).error());
        return TimeGrid::every_seconds(body->seconds);
    }
    if (only.key == "note") {
        auto body = zandrel_vocrest_json::from_value<TimeGridNote>(only.value);
        if (!body) return zandrel_vocrest_math::fail(std::move(body).error());
        return TimeGrid::note(body->division, body->triplet);
    }
    auto unit = unit_variant(only.key);
    if (!unit) return unit;
    if (!only.value.is_null()) return zandrel_vocrest_math::fail(messages::invalid_type(describe(only.value), "unit"));
    return unit;
}

// Read straight from the text, not through a parsed value, so that a key given twice (inside a
// data variant's fields or as a second variant name) fails as it does in every other record.
Result<TimeGrid> Record<TimeGrid>::from_text(TextReader& r) {
    using zandrel_vocrest_math::fail;
    const int c = r.peek();
    if (c == '"') {
        auto name = r.parse_string();
        if (!name) return fail(std::move(name).error());
        auto grid = unit_variant(*name);
        if (!grid) return fail(r.error_here(grid.error().message));
        return grid;
    }
    if (c != '{') {
        if (c < 0) return fail(r.error_at_peek("EOF while parsing a value"));
        return fail(r.error_at_peek("expected value"));
    }
    if (auto entered = r.enter(); !entered) return fail(std::move(entered).error());
    const int k = r.peek();
    if (k != '"') {
        if (k < 0) return fail(r.error_at_peek("EOF while parsing a value"));
        return fail(r.invalid_type("variant identifier"));
    }
    auto name = r.parse_string();
    if (!name) return fail(std::move(name).error());
    const bool seconds = *name == "seconds";
    const bool note = *name == "note";
    Result<TimeGrid> unit = TimeGrid::automatic();
    if (!seconds && !note) {
        unit = unit_variant(*name);
        if (!unit) return fail(r.error_here(unit.error().message));
    }
    if (auto colon = r.parse_colon(); !colon) return fail(std::move(colon).error());
    TimeGrid grid;
    if (seconds || note) {
        const int p = r.peek();
        if (p != '{' && p != '[') {
            if (p < 0) return fail(r.error_at_peek("EOF while parsing a value"));
            return fail(r.invalid_type(seconds ? "struct variant TimeGrid::Seconds" : "struct variant TimeGrid::Note"));
        }
        if (seconds) {
            TimeGridSeconds body;
            if (auto read = detail::record_from_text(r, body); !read) return fail(std::move(read).error());
            grid = TimeGrid::every_seconds(body.seconds);
        } else {
            TimeGridNote body;
            if (auto read = detail::record_from_text(r, body); !read) return fail(std::move(read).error());
            grid = TimeGrid::note(body.division, body.triplet);
        }
    } else {
        const int u = r.peek();
        if (u != 'n') {
            if (u < 0) return fail(r.error_at_peek("EOF while parsing a value"));
            return fail(r.invalid_type("unit"));
        }
        r.advance();
        if (auto rest = r.parse_keyword_rest("ull"); !rest) return fail(std::move(rest).error());
        grid = *unit;
    }
    r.leave();
    const int end = r.peek();
    if (end == '}') {
        r.advance();
        return grid;
    }
    if (end < 0) return fail(r.error_here("EOF while parsing an object"));
    return fail(r.error_here("expected value"));
}

Value Record<TimeGrid>::to_value(const TimeGrid& grid) {
    switch (grid.kind) {
        case TimeGrid::Kind::seconds:
            return Value::object({{"seconds", Value::object({{"seconds", grid.seconds}})}});
        case TimeGrid::Kind::note:
            return Value::object(
                {{"note", Value::object({{"division", grid.division}, {"triplet", grid.triplet}})}});
        default:
            return Value(time_grid_names[static_cast<std::size_t>(grid.kind)]);
    }
}

void Record<TimeGrid>::write(TextWriter& w, const TimeGrid& grid) {
    switch (grid.kind) {
        case TimeGrid::Kind::seconds:
            w.begin_object();
            w.key("seconds");
            w.begin_object();
            w.key("seconds");
            w.number(grid.seconds);
            w.end_object();
            w.end_object();
            return;
        case TimeGrid::Kind::note:
            w.begin_object();
            w.key("note");
            w.begin_object();
            w.key("division");
            w.unsigned_integer(grid.division);
            w.key("triplet");
            w.boolean(grid.triplet);
            w.end_object();
            w.end_object();
            return;
        default:
            w.string(time_grid_names[static_cast<std::size_t>(grid.kind)]);
    }
}

Value Record<TimeGrid>::schema(SchemaBuilder&) {
    auto tagged = [](std::string_view tag, Value body, std::string_view description) {
        Value schema = Value::object({{"type", "object"},
                                      {"required", Value::array({Value(tag)})},
                                      {"properties", Value::object({{std::string(tag), std::move(body)}})},
                                      {"additionalProperties", false}});
        schema["description"] = description;
        return schema;
    };
    Value seconds_body = Value::object(
        {{"type", "object"},
         {"required", Value::array({"seconds"})},
         {"properties", Value::object({{"seconds", Value::object({{"type", "number"}, {"format", "double"}})}})}});
    Value note_body = Value::object(
        {{"type", "object"},
         {"required", Value::array({"division", "triplet"})},
         {"properties",
          Value::object({{"division", Value::object({{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}})},
                         {"triplet", Value::object({{"type", "boolean"}})}})}});
    return Value::object(
        {{"description", "The Time Grid setting."},
         {"oneOf", Value::array({Value::object({{"type", "string"}, {"enum", Value::array({"off", "bar", "auto"})}}),
                                 tagged("seconds", std::move(seconds_body), "A grid line every `seconds` seconds."),
                                 tagged("note", std::move(note_body),
                                        "A note value as a fraction of a whole note, e.g. 8 for eighths; "
                                        "`triplet` divides by 3/2.")})}});
}

}  // namespace zandrel_vocrest_json
