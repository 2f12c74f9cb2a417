// The time and pitch rulers.
#include "zandrel_vocrest_ui/rulers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_ui/steps.h"

namespace zandrel_vocrest_ui::rulers {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;


// One font serves both rulers, and pitch_ruler also takes its size to work out how much height a
// note name needs.
const toolkit::Font ruler_font{toolkit::Family::monospace, 10.0f};

// Looks only at the first time signature, so the time ruler counts the whole timeline with it. An
// empty list or a zero numerator gives 1, because time_ruler divides beats by this result.
std::uint32_t beats_per_bar(const zandrel_vocrest_model::Document& document) {
    const auto& changes = document.time_signatures.changes;
    return changes.empty() || changes.front().numerator == 0 ? 1u : changes.front().numerator;
}

}  // namespace

// Finds the key at the left edge of the view, falls back to the document's first key, and returns
// nothing only when there are no keys. The classes run upward from the tonic, not in numeric
// order: tonic 9 with steps 0 2 3 5 7 8 10 gives 9 11 0 2 4 5 7.
std::optional<KeyClasses> key_classes(const Session& session) {
    const auto& document = session.document;
    // A view that starts before sample zero is looked up at zero, so the tempo map is not asked
    // about negative time.
    const double beat = document.tempo.sample_to_beat(std::max(session.view.start, 0.0));
    const zandrel_vocrest_model::KeySpan* key = document.key_at(beat);
    if (!key && !document.keys.empty()) key = &document.keys.front();
    if (!key) return std::nullopt;
    using zandrel_vocrest_model::KeyMode;
    // Rows are indexed by the numeric value of the key's mode, so their order must follow KeyMode.
    static const std::vector<std::uint8_t> steps[] = {
        {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 3, 5, 7, 9, 10}, {0, 1, 3, 5, 7, 8, 10},
        {0, 2, 4, 6, 7, 9, 11}, {0, 2, 4, 5, 7, 9, 10}, {0, 1, 3, 5, 6, 8, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    // Keeps the index inside the eight rows; a larger mode value falls on the last row, which
    // holds all twelve semitones.
    const auto mode = std::min<std::size_t>(static_cast<std::size_t>(key->mode), 7);
    KeyClasses result{static_cast<std::uint8_t>(key->tonic % 12), {}};
    for (std::uint8_t step : steps[mode]) result.classes.push_back(static_cast<std::uint8_t>((key->tonic + step) % 12));
    return result;
}

// Returns how many bars lie between two labels so that labels stay at least 40 points apart. The
// width is measured on the first bar alone: at 15 points, 40 / 15 rounds up to 3, which puts
// labels 45 points apart.
std::int64_t bar_step(const editor::CanvasView& view, std::uint32_t beats_per_bar,
                      const zandrel_vocrest_model::TempoMap& tempo) {
    // However narrow a bar is drawn: a bar a tenth of a point wide steps by 400, and a bar of no
    // width at all (a view too long for a float to tell its bars apart) leaves only the first.
    const double w = std::abs(static_cast<double>(view.x_of(tempo.beat_to_sample(beats_per_bar))) -
                              static_cast<double>(view.x_of(tempo.beat_to_sample(0.0))));
    // Written as a negation so that a NaN width also takes this way out.
    if (!(w > 0.0)) return std::numeric_limits<std::int64_t>::max();
    return std::max<std::int64_t>(1, numeric::ceil_to<std::int64_t>(40.0 / w));
}

// Paints in order background, bar ticks and numbers, then the position marker on top, and acts on
// a click last.
void time_ruler(toolkit::Area& area, Rect rect, const editor::CanvasView& view,
                const zandrel_vocrest_model::Document& document, const zandrel_vocrest_model::TempoMap& tempo,
                const theme::Theme& theme, Host& host) {
    const toolkit::Response response = area.interact(rect, area.make_id("time-ruler"), toolkit::Sense::click);
    area.record(response, toolkit::Role::group, "time-ruler");
    const toolkit::Painter p = area.painter();
    const toolkit::ClipScope clip(p, rect);
    p.fill_rect(rect, 0.0f, theme.base);
    const std::uint32_t b = beats_per_bar(document);
    // The visible span is taken in beats and divided by the bar length below, so the plan counts
    // in bars, with one more bar added to its length.
    const double first_beat = tempo.sample_to_beat(view.start);
    const double last_beat = tempo.sample_to_beat(view.start + view.length);
    const std::int64_t k = bar_step(view, b, tempo);
    // The visible bars, every k-th of them, capped whatever view a remote command has set.
    const toolkit::StepPlan plan = toolkit::plan_steps(first_beat / b, (last_beat - first_beat) / b + 1.0,
                                                       static_cast<double>(k), view.rect.width(), 0.0, 0.0, 512);
    for (std::int64_t i = 0; i < plan.count; ++i) {
        const auto bar = toolkit::step_at(plan, i);
        std::int64_t n = 0;
        // The plan's index counts groups of k bars. With k = 3 and 4 beats per bar, index 4 is bar
        // 12, drawn at beat 48 and labelled 13. A product too large for 64 bits ends the loop.
        if (!bar || __builtin_mul_overflow(*bar, k, &n)) break;
        const double beat = static_cast<double>(n) * b;
        const float x = view.x_of(tempo.beat_to_sample(beat));
        p.line({x, rect.max.y - 8.0f}, {x, rect.max.y}, 1.0f, theme.label_muted);
        // Beat ticks appear only when no bar is skipped; they are half as tall as the bar ticks.
        if (k == 1 && b >= 2)
            for (std::uint32_t j = 1; j < b; ++j) {
                const float xt = view.x_of(tempo.beat_to_sample(beat + j));
                p.line({xt, rect.max.y - 4.0f}, {xt, rect.max.y}, 1.0f, theme.bar_line);
            }
        // Bars count from zero but are labelled from one. The largest value is printed as it is,
        // since adding one would overflow; bar_step can return that value as k.
        p.text({x + 4.0f, rect.min.y + 4.0f}, toolkit::Anchor::left_top, ruler_font, theme.label_muted,
               std::to_string(n == INT64_MAX ? n : n + 1));
    }
    const float x = view.x_of(static_cast<double>(host.position()));
    // The marker is drawn only while its tip, which touches the ruler's lower edge, is within the
    // ruler's width.
    if (x >= rect.min.x && x <= rect.max.x) {
        const Vec2 marker[] = {{x - 5.0f, rect.max.y - 8.0f}, {x + 5.0f, rect.max.y - 8.0f}, {x, rect.max.y}};
        p.fill_convex(marker, theme.red);
    }
    // A click left of sample zero goes to zero.
    if (response.clicked && response.pointer)
        host.locate(numeric::saturating_cast<std::int64_t>(std::max(view.sample_at(response.pointer->x), 0.0)));
}

void pitch_ruler(toolkit::Area& area, Rect rect, const editor::CanvasView& view, const Session& session,
                 const theme::Theme& theme, toolkit::Colour tonic_colour, CommandQueue& queue) {
    const toolkit::Response response = area.interact(rect, area.make_id("pitch-ruler"), toolkit::Sense::click);
    area.record(response, toolkit::Role::group, "pitch-ruler");
    const toolkit::Painter p = area.painter();
    const toolkit::ClipScope clip(p, rect);
    p.fill_rect(rect, 0.0f, theme.base);
    // Height of one semitone, 100 cents, in points: a range of 2400 cents over 480 points gives
    // 20.
    const float h = static_cast<float>(100.0 / view.pitch_range * view.rect.height());
    // Rows too low for the 10-point names are labelled once per octave, at pitch class 0.
    const std::int64_t label_step = h < 11.0f ? 12 : 1;
    const auto key = key_classes(session);
    // Only the visible semitones, capped whatever range a remote command has set.
    const toolkit::StepPlan plan =
        toolkit::plan_steps(view.pitch_low, view.pitch_range + 100.0, 100.0, view.rect.height(), 0.0, 0.0, 512);
    for (std::int64_t i = 0; i < plan.count; ++i) {
        const auto index = toolkit::step_at(plan, i);
        if (!index) break;
        const std::int64_t m = *index;
        const float y = view.y_of(static_cast<double>(m) * 100.0);
        // The Euclidean remainder stays within 0 to 11 below zero too: row -1 gives 11, where the
        // % operator would give -1.
        const auto pc = static_cast<std::uint8_t>(numeric::euclid_rem(m, std::int64_t{12}));
        if (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10)
            p.fill_rect({{rect.min.x, y - h / 2.0f}, {rect.max.x, y + h / 2.0f}}, 0.0f, theme.lane_dark);
        // The tonic's dot and name share this colour.
        const toolkit::Colour colour = key && key->tonic == pc ? tonic_colour : theme.label_muted;
        if (key && h >= 8.0f && std::find(key->classes.begin(), key->classes.end(), pc) != key->classes.end())
            p.fill_circle({rect.max.x - 7.0f, y}, 1.5f, colour);
        // A name is drawn whole or not at all: none is cut at the ruler's ends.
        const float half = ruler_font.size * 0.6f;
        if (numeric::euclid_rem(m, label_step) == 0 && y - half >= rect.min.y && y + half <= rect.max.y)
            p.text({rect.min.x + 8.0f, y}, toolkit::Anchor::left_centre, ruler_font, colour,
                   zandrel_vocrest_math::units::midi_name(static_cast<std::int32_t>(std::clamp<std::int64_t>(m, INT32_MIN, INT32_MAX))));
    }
    if (response.clicked && response.pointer) {
        const double pitch = view.cents_at(response.pointer->y);
        // Picks the nearest semitone, matching the rows, which are centred on their pitch: 6040
        // cents gives 60.
        const auto note = numeric::round_to<std::int32_t>(pitch / 100.0);
        queue.push_back({"selection.set",
                         Value::object({{"select", "pitch:" + zandrel_vocrest_math::units::midi_name(note)}})});
    }
}

}  // namespace zandrel_vocrest_ui::rulers
