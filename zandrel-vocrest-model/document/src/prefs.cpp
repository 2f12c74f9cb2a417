/*
 * Snaps a pitch in cents to steps of 100 cents counted from an anchor, and gives the time grid
 * setting its JSON form. For writing, form_of() turns the grid into a variant that the variant
 * codec handles; reading goes the other way through grid_of(). The schema is put together by hand,
 * so a change to the kinds or their fields has to be made there as well as in both conversions.
 */
#include "zandrel_vocrest_model/prefs.h"

#include <cmath>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/variant.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

// The margin counts only for floor naming, where it lets a pitch slightly below a step already
// take that step. With anchor 0 and margin 28, 170 cents gives floor(1.98) = 1 and so 100, while
// 175 gives floor(2.03) = 2 and so 200. Other namings round to the nearest step with halves away
// from the anchor: 150 gives 200 and -150 gives -200.
double assign_with(PitchNaming naming, double cents, double anchor, double margin_cents) {
    const double d = (cents - anchor) / 100.0;
    const double k = naming == PitchNaming::floor
                         ? std::floor(d + margin_cents / 100.0)
                         : zandrel_vocrest_math::numeric::round_half_away(d);
    return anchor + k * 100.0;
}

// Floor naming has a fixed margin of 0.28 of a step here. With anchor 20, 195 cents is 1.75 steps
// up, floor(2.03) = 2, and the result is 220.
double assign(PitchNaming naming, double cents, double anchor) {
    if (naming == PitchNaming::floor) return anchor + std::floor((cents - anchor) / 100.0 + 0.28) * 100.0;
    return assign_with(naming, cents, anchor, 0.0);
}

}  // namespace zandrel_vocrest_model

// ---- time grid JSON ---------------------------------------------------------

namespace zandrel_vocrest_json {

using zandrel_vocrest_model::TimeGrid;
using zandrel_vocrest_model::prefs_json::TimeGridForm;

namespace {

TimeGridForm form_of(const TimeGrid& grid) {
    using namespace zandrel_vocrest_model::prefs_json;
    switch (grid.kind) {
        case TimeGrid::Kind::off: return TimeGridOff{};
        case TimeGrid::Kind::seconds: return TimeGridSeconds{grid.seconds};
        case TimeGrid::Kind::bar: return TimeGridBar{};
        case TimeGrid::Kind::note: return TimeGridNote{grid.division, grid.triplet};
        case TimeGrid::Kind::automatic: return TimeGridAuto{};
    }
    // Reached only when `kind` holds a value outside the enumerators; it is then written as
    // automatic.
    return TimeGridAuto{};
}

// The inverse of form_of(). Automatic is the fallback, so an alternative added to the variant
// without a test here would silently read as automatic.
TimeGrid grid_of(const TimeGridForm& form) {
    using namespace zandrel_vocrest_model::prefs_json;
    if (const auto* seconds = std::get_if<TimeGridSeconds>(&form)) return TimeGrid::every_seconds(seconds->seconds);
    if (const auto* note = std::get_if<TimeGridNote>(&form)) return TimeGrid::note(note->division, note->triplet);
    if (std::holds_alternative<TimeGridOff>(form)) return TimeGrid::off();
    if (std::holds_alternative<TimeGridBar>(form)) return TimeGrid::bar();
    return TimeGrid::automatic();
}

}  // namespace

// The time grid's JSON form is the variant codec's, through the variant of its kinds.
Result<TimeGrid> Record<TimeGrid>::from_value(const Value& value) {
    // The variant codec does the parsing, and its error is passed on unchanged.
    TimeGridForm form;
    if (auto read = Codec<TimeGridForm>::from_value(value, form, FieldFlags{}); !read)
        return zandrel_vocrest_math::fail(std::move(read).error());
    return grid_of(form);
}

Result<TimeGrid> Record<TimeGrid>::from_text(TextReader& r) {
    TimeGridForm form;
    if (auto read = Codec<TimeGridForm>::from_text(r, form, FieldFlags{}); !read)
        return zandrel_vocrest_math::fail(std::move(read).error());
    return grid_of(form);
}

Value Record<TimeGrid>::to_value(const TimeGrid& grid) { return Codec<TimeGridForm>::to_value(form_of(grid), FieldFlags{}); }

void Record<TimeGrid>::write(TextWriter& w, const TimeGrid& grid) { Codec<TimeGridForm>::write(w, form_of(grid), FieldFlags{}); }

Value Record<TimeGrid>::schema(SchemaBuilder&) {
    // Describes an object with exactly one key, the tag, whose value must match `body`; additional
    // keys are ruled out.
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
    // Kinds without settings are bare strings, while those with settings are tagged objects, such
    // as {"note": {"division": 8, "triplet": false}}.
    return Value::object(
        {{"description", "The Time Grid setting."},
         {"oneOf", Value::array({Value::object({{"type", "string"}, {"enum", Value::array({"off", "bar", "auto"})}}),
                                 tagged("seconds", std::move(seconds_body), "A grid line every `seconds` seconds."),
                                 tagged("note", std::move(note_body),
                                        "A note value as a fraction of a whole note, e.g. 8 for eighths; "
                                        "`triplet` divides by 3/2.")})}});
}

}  // namespace zandrel_vocrest_json
