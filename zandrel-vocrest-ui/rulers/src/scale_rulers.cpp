/*
 * Draws the scale ruler strips beside the note canvas and translates clicks and menu choices into
 * queued commands. `show` gives a strip its frame first, then paints marks placed through
 * `CanvasGeometry`, then handles input against the same geometry, so what is drawn and what is
 * picked agree. The strips share the selected degree in `session.view.ruler_degree`: the Mode
 * strip sets it, and the Ratio strip retunes it. Pitches from the scale model leave out the
 * reference pitch, so they are shifted by `reference_offset` before they meet the canvas. The rest
 * are helpers for ratios, playable frequencies, note names and a labelled field.
 */
#include "zandrel_vocrest_ui/scale_rulers.h"

#include <algorithm>
#include <cmath>
#include <numeric>


#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/menu.h"

namespace zandrel_vocrest_ui::scale_rulers {
namespace {

using toolkit::Anchor;
using toolkit::Family;
using toolkit::Font;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::DegreePitch;
namespace numeric = zandrel_vocrest_math::numeric;

constexpr Font strip_font{Family::proportional, 9.0f};

// The degree pitches around the visible range, moved by the reference offset.
std::vector<DegreePitch> visible_degrees(const Session& session, const CanvasGeometry& g) {
    const double ref = reference_offset(session);
    // The query is shifted down by the offset and the results back up. At 442 Hz the offset is
    // about 7.85, so a canvas from 6000 asks from 5892.15 and gets marks from 5900. The 100 cents
    // of margin keep marks that straddle an edge drawable and pickable.
    auto pitches = session.document.scale.degree_pitches(g.pitch_low - ref - 100.0, g.pitch_low + g.pitch_range - ref + 100.0);
    for (DegreePitch& d : pitches) d.pitch_cents += ref;
    return pitches;
}

// Serves both the Scale and the Mode strip. Scale enlarges the tonic and labels marks with note
// names; Mode enlarges the selected degree and uses the degree's own name or its number.
void degree_marks(toolkit::Area& area, Rect rect, const CanvasGeometry& g, const Session& session,
                  const RulerColours& colours, RulerKind kind) {
    const auto p = area.painter();
    const auto& scale = session.document.scale;
    for (const DegreePitch& d : visible_degrees(session, g)) {
        const float y = g.y_of(d.pitch_cents);
        const bool emphasised = kind == RulerKind::scale ? d.degree == 0 : d.degree == session.view.ruler_degree;
        const float radius = emphasised ? 5.0f : 3.5f;
        // Secondary and non-scale degrees are drawn as outlines. The colour chosen next also
        // applies to the label, so a non-scale degree recedes as a whole.
        const bool filled = d.kind == DegreeKind::primary || d.kind == DegreeKind::ascending ||
                            d.kind == DegreeKind::descending;
        const toolkit::Colour colour = d.kind == DegreeKind::non_scale                                 ? colours.line
                                       : (d.kind == DegreeKind::ascending || d.kind == DegreeKind::descending) ? colours.muted
                                                                                                       : colours.text;
        const Vec2 centre{rect.min.x + 8.0f, y};
        if (filled)
            p.fill_circle(centre, radius, colour);
        else
            p.stroke_circle(centre, radius, 1.0f, colour);
        std::string label;
        if (kind == RulerKind::scale) {
            // The name is that of the nearest semitone after the reference shift: 6340 cents gives
            // note 63.
            label = zandrel_vocrest_math::units::midi_name(numeric::round_to<std::int32_t>(d.pitch_cents / 100.0));
        } else {
            // A degree past the end of the steps counts as unnamed and falls back to its number
            // from 1. The conditional yields a temporary string, which the const reference keeps
            // alive.
            const std::string& name = d.degree < scale.steps.size() ? scale.steps[d.degree].name : std::string();
            label = name.empty() ? std::to_string(d.degree + 1) : name;
        }
        if (d.kind == DegreeKind::ascending) label += " ^";
        if (d.kind == DegreeKind::descending) label += " v";
        p.text({rect.min.x + 16.0f, y}, Anchor::left_centre, strip_font, colour, label);
    }
}

// One fraction at one height; the same fraction recurs for each visible period.
struct RatioMark {
    float y = 0.0f;
    Ratio ratio;
};

// Stacks the fractions on the tonic of each visible period. `ratio_strip` uses the one list for
// drawing and for picking, so a click can only hit a mark that was drawn.
std::vector<RatioMark> ratio_marks(const Session& session, const CanvasGeometry& g, const RulerConfig& config) {
    const auto& scale = session.document.scale;
    const auto degree = session.view.ruler_degree;
    // A selection past the end of the scale is treated as the tonic, 0 cents.
    const double c = degree < scale.steps.size() ? scale.steps[degree].cents : 0.0;
    const double base = reference_offset(session) + scale.tonic * 100.0 + scale.tonic_offset_cents;
    // The lower bound of 1 cent keeps the divisions below away from zero and negative periods.
    const double period = numeric::nan_max(scale.period_cents, 1.0);
    // One period further down is needed because a fraction reaches up to 1200 cents above its
    // base. With base 0, period 1200 and a canvas from 6000, the floor is 5, yet the 1:2 mark of
    // period 4 lies at 4800 + 1200 = 6000, on the bottom edge.
    const auto kmin = numeric::floor_to<std::int64_t>((g.pitch_low - base) / period) - 1;
    const auto kmax = numeric::ceil_to<std::int64_t>((g.pitch_low + g.pitch_range - base) / period);
    std::vector<RatioMark> marks;
    for (const Ratio& r : ratios(config.max_ratio_denominator)) {
        // Unless all ratios are wanted, only those near the selected degree stay. For a degree at
        // 700 cents and the default window of 150, 2:3 at 702 is kept and 4:5 at 386 is dropped.
        if (!session.view.ratio_all && std::abs(r.cents - c) > config.ratio_window_cents) continue;
        // The visible periods only: a remote view may ask for a huge range.
        for (std::int64_t k = kmin; k <= kmax && k - kmin < 4096; ++k) {
            const float y = g.y_of(static_cast<double>(k) * period + base + r.cents);
            if (y >= g.y0 && y <= g.y1) marks.push_back({y, r});
        }
    }
    return marks;
}

// Expects the response of this strip's own `strip` call, which must come first so that the
// background does not cover the marks.
void ratio_strip(toolkit::Area& area, Rect rect, const CanvasGeometry& g, const Session& session,
                 const RulerState& rulers, const RulerColours& colours, const toolkit::Response& r, CommandQueue& queue) {
    const auto marks = ratio_marks(session, g, rulers.config);
    const auto p = area.painter();
    for (const RatioMark& m : marks) {
        p.line({rect.min.x, m.y}, {rect.min.x + 6.0f, m.y}, 1.0f, colours.text);
        p.text({rect.min.x + 9.0f, m.y}, Anchor::left_centre, strip_font, colours.text,
               std::to_string(m.ratio.denominator) + ":" + std::to_string(m.ratio.numerator));
    }
    // The nearest mark within the tolerance wins; on a tie the earlier entry of the list stays,
    // since the comparison is strict.
    if (r.clicked && r.pointer) {
        const RatioMark* best = nullptr;
        float best_distance = 0.0f;
        for (const RatioMark& m : marks) {
            const float d = std::abs(m.y - r.pointer->y);
            if (d <= rulers.config.pick_tolerance && (!best || d < best_distance)) {
                best = &m;
                best_distance = d;
            }
        }
        // The cents sent are those above the tonic, whichever period was clicked: any 2:3 mark
        // sets the selected degree to about 702.
        if (best)
            queue.push_back({"scale.set_degree", Value::object({{"index", session.view.ruler_degree},
                                                                {"cents", best->ratio.cents}})});
    }
    const std::string menu = "ratio-menu";
    if (r.secondary_clicked) toolkit::open_menu(menu);
    toolkit::popup_menu(menu, [&] {
        // The asterisk marks the option in force, read from the session, so it moves once the
        // queued change has been applied.
        for (const auto& [label, value] : {std::pair{"Near Selected Interval", false}, std::pair{"All", true}}) {
            const std::string shown = std::string(session.view.ratio_all == value ? "* " : "") + label;
            if (toolkit::menu_item(area.ui(), shown))
                queue.push_back({"view.set_option", Value::object({{"name", "ratio_all"}, {"value", value}})});
        }
    });
}

// The disabled first item serves as a heading. The scale presets keep the current tonic.
void scale_menu(toolkit::Area& area, const Session& session, Host& host, CommandQueue& queue) {
    auto& ui = area.ui();
    const auto& scale = session.document.scale;
    const int tonic = scale.tonic;
    toolkit::menu_item(ui, scale.name + " on " + std::string(note_name(tonic)), {.enabled = false});
    if (toolkit::menu_item(ui, "Major"))
        queue.push_back({"scale.set", Value::object({{"name", "Major"}, {"tonic", tonic}})});
    if (toolkit::menu_item(ui, "Minor"))
        queue.push_back({"scale.set", Value::object({{"name", "Natural Minor"}, {"tonic", tonic}})});
    if (toolkit::menu_item(ui, "Open Scale")) queue.push_back({"scale.set", open_scale_args(tonic)});
    if (toolkit::menu_item(ui, "Analyzed")) queue.push_back({"scale.detect", Value::object({{"apply", true}})});
    toolkit::plain_sub_menu("Notes Reflect Scale Changes", [&] {
        for (const auto& [label, mode] : {std::pair{"None", "none"}, std::pair{"Tuning", "tuning"},
                                          std::pair{"Tuning and Mode", "tuning_and_mode"}})
            if (toolkit::menu_item(ui, label))
                queue.push_back({"scale.set_notes_reflect", Value::object({{"mode", mode}})});
    });
    // Playing goes straight to the host and not through the queue, as it changes nothing in the
    // document.
    if (toolkit::menu_item(ui, "Play Scale")) host.play_scale(scale_frequencies(session.document));
    if (toolkit::menu_item(ui, "Apply Dynamic Just Tuning"))
        queue.push_back({"scale.dynamic_just_tuning", Value::object({})});
}

// All degree items act on the selected degree. `show` queues that selection on the right click
// that opens this menu, and the menu reads it again whenever it is drawn, so it follows once the
// command has been applied.
void mode_menu(toolkit::Area& area, const Session& session, RulerState& rulers, CommandQueue& queue) {
    auto& ui = area.ui();
    const auto degree = session.view.ruler_degree;
    for (const auto& [label, kind] : {std::pair{"Primary", "primary"}, std::pair{"Secondary", "secondary"},
                                      std::pair{"Ascending", "ascending"}, std::pair{"Descending", "descending"},
                                      std::pair{"Non Scale Degree", "non_scale"}})
        if (toolkit::menu_item(ui, label))
            queue.push_back({"scale.set_degree", Value::object({{"index", degree}, {"kind", kind}})});
    if (toolkit::menu_item(ui, "Set as Tonic"))
        queue.push_back({"scale.set_tonic_degree", Value::object({{"index", degree}})});
    toolkit::sub_menu(ui, "Set Mode Degree Names", [&] {
        for (const auto& [label, preset] : {std::pair{"Roman Numerals", "roman"}, std::pair{"Solmization", "solfege"},
                                            std::pair{"Indian Names", "indian"}, std::pair{"Numbers", "number"}})
            if (toolkit::menu_item(ui, label))
                queue.push_back({"scale.set_degree_names", Value::object({{"preset", preset}})});
        name_box(area, rulers, degree, queue);
    });
    // The command carries the wanted state, the opposite of the one shown, and not a bare toggle.
    const bool locked = session.document.prefs.scale_locked;
    if (toolkit::menu_item(ui, locked ? "* Lock Tuning and Mode" : "Lock Tuning and Mode"))
        queue.push_back({"scale.set_lock", Value::object({{"on", !locked}})});
}

}  // namespace

// With the defaults the limits are about -254 cents for 380 Hz and +221 cents for 500 Hz.
double RulerConfig::reference_min_cents() const { return zandrel_vocrest_math::units::ratio_to_cents(reference_min_hz / 440.0); }
double RulerConfig::reference_max_cents() const { return zandrel_vocrest_math::units::ratio_to_cents(reference_max_hz / 440.0); }

// Screen y grows downwards, so the lowest pitch sits at `y1`. From y 0 to 600 with low 6000 and
// range 1200, pitch 6600 gives 300. Nothing is clamped, so pitches out of range land outside the
// canvas; `pitch_range` must not be zero.
float CanvasGeometry::y_of(double pitch) const {
    return static_cast<float>(static_cast<double>(y1) - (pitch - pitch_low) / pitch_range * (static_cast<double>(y1) - y0));
}

// The inverse of `y_of`: on that same canvas y 150 gives 6000 + 450 / 600 * 1200 = 6900. The
// canvas must have a height, as it is the divisor.
double CanvasGeometry::pitch_at(float y) const {
    return pitch_low + (static_cast<double>(y1) - y) / (static_cast<double>(y1) - y0) * pitch_range;
}

// The values are matched by position, so their order must follow the members of `RulerColours`:
// the theme's grey veil becomes `muted` and its muted label colour becomes `text`.
RulerColours RulerColours::from(const theme::Theme& theme) {
    return {theme.background, theme.bar_line, theme.grey_veil, theme.label_muted, theme.yellow};
}

// The list runs from 0 to 1100 cents; the octave itself is not part of it.
zandrel_vocrest_json::Value open_scale_args(int tonic) {
    zandrel_vocrest_json::Array cents;
    for (int i = 0; i < 12; ++i) cents.push_back(Value(i * 100.0));
    return Value::object({{"cents", Value(std::move(cents))}, {"tonic", tonic}});
}

// The Euclidean remainder accepts any integer: 13 gives "C#" and -1 gives "B".
std::string_view note_name(int pitch_class) {
    static constexpr std::string_view names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[numeric::euclid_rem(pitch_class, 12)];
}

double reference_offset(const Session& session) {
    return zandrel_vocrest_math::units::ratio_to_cents(session.document.reference_pitch / 440.0);
}

std::vector<RulerKind> visible(const Session& session) {
    std::vector<RulerKind> kinds;
    const auto& v = session.view;
    if (v.show_scale_ruler) kinds.push_back(RulerKind::scale);
    if (v.show_mode_ruler) kinds.push_back(RulerKind::mode);
    if (v.show_tuning_ruler) kinds.push_back(RulerKind::tuning);
    if (v.show_ratio_ruler) kinds.push_back(RulerKind::ratio);
    return kinds;
}

// The title doubles as the widget id and the recorded name, so strips in one area need different
// titles. Callers draw their marks after this call, on top of the background.
toolkit::Response strip(toolkit::Area& area, Rect rect, std::string_view title, const RulerColours& colours) {
    toolkit::Response r = area.interact(rect, area.make_id(title), toolkit::Sense::click_and_drag);
    area.record(r, toolkit::Role::group, title);
    const auto p = area.painter();
    p.fill_rect(rect, 0.0f, colours.background);
    p.line({rect.max.x, rect.min.y}, {rect.max.x, rect.max.y}, 1.0f, colours.line);
    p.text({(rect.min.x + rect.max.x) * 0.5f, rect.min.y + 2.0f}, Anchor::centre_top, strip_font, colours.text, title);
    return r;
}

std::optional<DegreePitch> degree_at(const Session& session, const CanvasGeometry& geometry, float y, float tolerance) {
    std::optional<DegreePitch> best;
    float best_distance = 0.0f;
    for (const DegreePitch& d : visible_degrees(session, geometry)) {
        const float distance = std::abs(geometry.y_of(d.pitch_cents) - y);
        // The strict comparison keeps the first of two equally near marks, which is the lower one
        // as long as `degree_pitches` lists pitches upwards.
        if (distance <= tolerance && (!best || distance < best_distance)) {
            best = d;
            best_distance = distance;
        }
    }
    return best;
}

void select_degree_under_pointer(const CanvasGeometry& geometry, const Session& session, CommandQueue& queue,
                                 std::optional<toolkit::Vec2> pointer, float tolerance) {
    if (!pointer) return;
    if (const auto d = degree_at(session, geometry, pointer->y, tolerance))
        queue.push_back({"view.set_option", Value::object({{"name", "ruler_degree"}, {"value", d->degree}})});
}

// The gcd test keeps each value once: 4:6 is dropped because 2:3 is there, and the octave comes
// only from denominator 1. A limit of 3 gives 1:1, 3:4, 2:3, 3:5, 1:2; a limit of 0 gives an empty
// list.
std::vector<Ratio> ratios(std::uint32_t max_denominator) {
    std::vector<Ratio> list;
    for (std::uint32_t d = 1; d <= max_denominator; ++d)
        for (std::uint32_t n = d; n <= 2 * d; ++n)
            if (std::gcd(n, d) == 1) list.push_back({d, n, 1200.0 * std::log2(static_cast<double>(n) / d)});
    std::stable_sort(list.begin(), list.end(), [](const Ratio& a, const Ratio& b) { return a.cents < b.cents; });
    return list;
}

std::vector<double> scale_frequencies_of(const zandrel_vocrest_model::Scale& scale, double reference_hz) {
    // Octave 4 starts at 6000 cents, MIDI note 60. The query below reaches 1 cent past both ends,
    // so that rounding cannot lose the tonic or its repetition.
    const double t = 6000.0 + scale.tonic * 100.0 + scale.tonic_offset_cents;
    std::vector<double> hz;
    std::optional<double> last;
    for (const DegreePitch& d : scale.degree_pitches(t - 1.0, t - 1.0 + scale.period_cents + 2.0)) {
        if (d.kind == DegreeKind::non_scale) continue;
        // Degrees less than half a cent from the last one kept sound the same and are played once,
        // for example an ascending and a descending step on one pitch.
        if (last && std::abs(d.pitch_cents - *last) < 0.5) continue;
        last = d.pitch_cents;
        // 6900 cents is A4 and maps to the reference itself, so no offset is added before. With
        // 440 Hz, a tonic on C starts at 440 * 2^(-900/1200), about 261.63 Hz.
        hz.push_back(reference_hz * std::exp2((d.pitch_cents - 6900.0) / 1200.0));
    }
    return hz;
}

std::vector<double> scale_frequencies(const zandrel_vocrest_model::Document& document) {
    return scale_frequencies_of(document.scale, document.reference_pitch);
}

// The label takes the first 110 points of a row at most 320 wide, and the field gets the rest but
// at least 40. The field's own label starts with "##", which Dear ImGui does not display, so a
// response is built by hand to record the field under its plain label.
void labelled_text_edit(toolkit::Area& area, std::string_view label, std::string& text) {
    const Rect rect = area.allocate({std::min(area.rect().width(), 320.0f), 22.0f});
    const auto p = area.painter();
    p.text({rect.min.x, rect.centre().y}, Anchor::left_centre, strip_font, style::current(area.ui()).text, label);
    toolkit::text_field("##" + std::string(label), text,
                        {.at = toolkit::Vec2{rect.min.x + 110.0f, rect.min.y}, .width = std::max(rect.width() - 110.0f, 40.0f)});
    toolkit::Response r;
    r.id = area.make_id(label);
    r.rect = {{rect.min.x + 110.0f, rect.min.y}, rect.max};
    area.record(r, toolkit::Role::text_field, label, std::nullopt, std::nullopt, text);
}

void show(toolkit::Area& area, const std::vector<std::pair<RulerKind, Rect>>& strips, const CanvasGeometry& geometry,
          const Session& session, RulerState& rulers, const theme::Theme& theme, Host& host, WindowRequests& windows,
          CommandQueue& queue) {
    const RulerColours colours = RulerColours::from(theme);
    for (const auto& [kind, rect] : strips) {
        // `tuning_ruler` takes over this strip completely, so the shared frame and input below are
        // skipped for it.
        if (kind == RulerKind::tuning) {
            tuning_ruler(area, rect, geometry, session, rulers, theme, windows, queue);
            continue;
        }
        // Indexed by the value of `RulerKind`, so the order must match the enum.
        static constexpr std::string_view titles[] = {"Scale", "Mode", "Tuning", "Ratio"};
        const toolkit::Response r = strip(area, rect, titles[static_cast<int>(kind)], colours);
        const toolkit::ClipScope clip(toolkit::Rect{rect.min, {rect.max.x + 1.0f, rect.max.y}});  // the right edge line included
        switch (kind) {
            case RulerKind::scale: {
                degree_marks(area, rect, geometry, session, colours, kind);
                if (r.clicked && r.pointer) {
                    // A click picks the nearest semitone of the canvas and drops the octave: 6140
                    // rounds to 61 and gives pitch class 1, C#.
                    const double p = geometry.pitch_at(r.pointer->y);
                    const auto pc = numeric::euclid_rem(numeric::round_to<std::int32_t>(p / 100.0), 12);
                    queue.push_back({"scale.set_tonic", Value::object({{"tonic", pc}})});
                }
                const std::string menu = "scale-menu";
                if (r.secondary_clicked) toolkit::open_menu(menu);
                toolkit::popup_menu(menu, [&] { scale_menu(area, session, host, queue); });
                break;
            }
            case RulerKind::mode: {
                degree_marks(area, rect, geometry, session, colours, kind);
                // A right click selects as well, so that the menu opened next works on the degree
                // under the pointer. A click away from the marks leaves the selection as it is.
                if (r.clicked || r.secondary_clicked)
                    select_degree_under_pointer(geometry, session, queue, r.pointer, rulers.config.pick_tolerance);
                const std::string menu = "mode-menu";
                if (r.secondary_clicked) toolkit::open_menu(menu);
                toolkit::popup_menu(menu, [&] { mode_menu(area, session, rulers, queue); });
                break;
            }
            case RulerKind::ratio: ratio_strip(area, rect, geometry, session, rulers, colours, r, queue); break;
            // Not reached, because Tuning was handled above; it keeps the switch complete over the
            // enum.
            case RulerKind::tuning: break;
        }
    }
}

}  // namespace zandrel_vocrest_ui::scale_rulers
