/*
 * Draws the controls for one source's analysis parameters, with a few muted lines about the source
 * below them. Every frame reads the parameters afresh from the document, so nothing is stored here
 * and a control shows a new value only once the document carries it. A gesture goes through
 * `set_params`, which queues a command for the source picked by `inspected_source`.
 */
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/inspector.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::inspector {
namespace {

using toolkit::Area;
using toolkit::Family;
using toolkit::Rect;
using zandrel_vocrest_json::Value;
namespace model = zandrel_vocrest_model;

// Callers pass just the members they change, so the command never carries stale copies of the
// others. The cast widens the id to a signed type that holds every 32-bit value.
void set_params(CommandQueue& queue, std::uint32_t source, Value params) {
    queue.push_back({"source.set_params",
                     Value::object({{"params", std::move(params)}, {"source", static_cast<std::int64_t>(source)}})});
}

// A row at least 30 points tall: the title at the left, the control at the right.
Area parameter_row(Area& area, std::string_view title, const style::Palette& palette) {
    const float width = area.rect().max.x - area.cursor().x;
    const Rect rect = area.allocate({width, 30.0f});
    area.painter().text({rect.min.x, rect.centre().y}, toolkit::Anchor::left_centre, {Family::proportional, 12.0f},
                        palette.text, title);
    // The title is painted straight onto the row and takes no room in the child area, whose
    // right-to-left layout puts the first control at the right edge.
    return area.child(rect, toolkit::Layout::right_to_left, title);
}

}  // namespace

// Only the first selected id is looked at: when it names no note, later ids are not tried and the
// first source is taken. The fallback pointer refers into `document.sources`, so it must not be
// kept across a change to that list.
const model::Source* inspected_source(const Document& document) {
    if (!document.selection.empty())
        if (const auto found = document.find_note(document.selection.front())) return document.source(found->source);
    if (document.sources.empty()) return nullptr;
    return &document.sources.front();
}

void algorithm_tab(Area& area, const Document& document, const style::Palette& palette, CommandQueue& queue) {
    const model::Source* source = inspected_source(document);
    if (!source) {
        widgets::label(area, "Import audio to begin (File > Import Audio).", style::text_style(style::TextStyle::body),
                       palette.text);
        return;
    }
    const std::uint32_t id = source->id;
    // A source without an analysis shows the default parameters, and its controls still queue
    // changes.
    const model::AlgorithmParams params = source->analysis ? source->analysis->params : model::AlgorithmParams{};
    const float width = area.rect().max.x - area.cursor().x;

    widgets::label(area, "Playback type", {Family::proportional, 12.0f}, palette.text);
    {
        const widgets::Segment types[] = {{"Tonal", "Tonal"}, {"Tonal high", "Tonal high"}, {"Complex", "Complex"}};
        // The order must match both `types` and the numeric values of the playback type: the cast
        // value picks the segment shown, and the chosen index picks the name sent. Choosing "Tonal
        // high" gives index 1 and sends "tonal_high".
        const char* names[] = {"tonal", "tonal_high", "complex"};
        if (auto chosen = widgets::segmented(area, types, static_cast<std::size_t>(params.playback_type),
                                             {.fill = true, .width = width, .height = 28.0f}, palette))
            set_params(queue, id, Value::object({{"playback_type", names[*chosen]}}));
    }
    area.add_space(6.0f);
    {
        Area row = parameter_row(area, "Character", palette);
        const widgets::Segment characters[] = {{"Crisp", "Crisp"}, {"Smooth", "Smooth"}};
        // Any character other than crisp is shown as "Smooth".
        const std::size_t shown = params.character == model::Character::crisp ? 0 : 1;
        if (auto chosen = widgets::segmented(row, characters, shown, {.height = 26.0f}, palette))
            set_params(queue, id, Value::object({{"character", *chosen == 0 ? "crisp" : "smooth"}}));
    }
    {
        // The 48 is the dial's diameter, so it has to change together with `spec.diameter` below.
        const Rect rect = area.allocate({width, 48.0f + 30.0f});
        Area centred = area.child(rect, toolkit::Layout::top_to_bottom_centred, "transients");
        widgets::DialSpec spec;
        spec.title = "Transients";
        spec.name = "Transients";
        spec.format = [](float v) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.0f %%", static_cast<double>(v));
            return std::string(buffer);
        };
        spec.min = 0.0f;
        spec.max = 100.0f;
        spec.default_value = 50.0f;
        spec.step = 1.0f;
        spec.diameter = 48.0f;
        spec.caption_below = true;
        const widgets::DialOutput out = widgets::dial(centred, spec, palette, params.transients_pct);
        const float whole = zandrel_vocrest_math::numeric::round_half_away(out.value);
        // During a drag a command is queued only when the rounded value differs from the
        // document's. With 50 stored, 50.3 rounds to 50 and sends nothing, while 50.6 sends 51.
        // `out.changed` queues without that comparison.
        const bool moved = out.changed || (out.dragging && std::abs(whole - params.transients_pct) > 1e-6f);
        if (moved) set_params(queue, id, Value::object({{"transients_pct", static_cast<double>(whole)}}));
    }
    {
        Area row = parameter_row(area, "Formant correction", palette);
        // One switch stands for two percentages: it is on when either is above 0, and a click
        // writes both. With 40 up and 0 down it shows on; a click sets both to 0, and the next
        // sets both to 100, so the 40 does not come back.
        const bool on = params.formant_correction_up_pct > 0.0f || params.formant_correction_down_pct > 0.0f;
        if (widgets::toggle(row, "Formant Correction", {.on = on}, palette).clicked) {
            const double x = on ? 0.0 : 100.0;
            set_params(queue, id,
                       Value::object({{"formant_correction_down_pct", x}, {"formant_correction_up_pct", x}}));
        }
    }
    {
        Area row = parameter_row(area, "Sibilant handling", palette);
        if (widgets::toggle(row, "Sibilant Handling", {.on = params.sibilant_handling}, palette).clicked)
            set_params(queue, id, Value::object({{"sibilant_handling", !params.sibilant_handling}}));
    }
    {
        Area row = parameter_row(area, "Robust pitch curve", palette);
        if (widgets::toggle(row, "Robust Pitch Curve", {.on = params.robust_pitch_curve}, palette).clicked)
            set_params(queue, id, Value::object({{"robust_pitch_curve", !params.robust_pitch_curve}}));
    }

    area.add_space(6.0f);
    const toolkit::Font info{Family::proportional, 11.0f};
    widgets::label(area,
                   std::string(model::debug_name(source->algorithm)) + ", " + std::to_string(source->notes.size()) + " notes",
                   info, palette.text_muted);
    if (source->analysis) {
        const model::Analysis& analysis = *source->analysis;
        widgets::label(area,
                       "Playback " + std::string(model::debug_name(analysis.params.playback_type)) + ", tracker " +
                           analysis.tracker,
                       info, palette.text_muted);
        // Without beats the line is left out. An empty tracker name reads "unknown", and a note,
        // if there is one, follows in brackets.
        if (const model::Beats* beats = analysis.beats.peek()) {
            std::string line = "Beat tracker " + (beats->tracker.empty() ? std::string("unknown") : beats->tracker);
            if (!beats->tracker_note.empty()) line += " (" + beats->tracker_note + ")";
            widgets::wrapped_label(area, line, info, palette.text_muted);
        }
    }
}

}  // namespace zandrel_vocrest_ui::inspector
