/*
 * Builds the Scale Editor window from the session's scale and turns each edit into a queued
 * command. The session is only read, so an edit shows in the table once its command has been
 * applied to the document. The interval unit and the selected degree are the window's own state;
 * the selection steers the insert and remove buttons below the table. Since the scale can shrink
 * behind the window's back, the selection is clamped before it is used as an index.
 */
#include "zandrel_vocrest_ui/scale_editor.h"

#include <algorithm>
#include <cstdio>

#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/scale_rulers.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::scale_editor {
namespace {

using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::DegreeKind;

// Both tables are indexed by the numeric value of `DegreeKind`, so they must follow the enum's
// order. The first holds the words sent in commands, the second the words on the buttons.
constexpr std::string_view kind_texts[] = {"primary", "secondary", "ascending", "descending", "non_scale"};
constexpr std::string_view kind_labels[] = {"Primary", "Secondary", "Ascending", "Descending", "NonScale"};

// A row is at least 480 points wide even in a narrower body. The name identifies the child area,
// so degree rows carry their index to stay distinct.
toolkit::Area row(toolkit::Area& body, std::string_view name, float height = 24.0f) {
    return body.child(body.allocate({std::max(body.rect().width(), 480.0f), height}), toolkit::Layout::left_to_right, name);
}

bool button(toolkit::Area& area, std::string_view label, const style::Palette& palette, bool active = false) {
    return widgets::pill_key(area, label, label, {.height = 22.0f, .active = active}, palette).clicked;
}

// The denominator comes first, as on the Ratio ruler, so a 3/2 fifth reads "2:3", followed by the
// signed error in cents. A dash stands for an interval to which `nearest_ratio` finds no match.
std::string ratio_text(double cents) {
    const auto ratio = zandrel_vocrest_model::scale::nearest_ratio(cents, 32, 5.0);
    if (!ratio) return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%u:%u (%+.1f ct)", ratio->denominator, ratio->numerator, ratio->error_cents);
    return buffer;
}

}  // namespace

void ScaleEditor::show(toolkit::Area& area, const Session& session, CommandQueue& queue) {
    if (!open) return;
    if (interval_unit.empty()) interval_unit = "cents";
    const auto& scale = session.document.scale;
    const int tonic = scale.tonic;
    toolkit::floating_window(area, "Scale Editor", open, {.width = 520.0f}, [&](toolkit::Area& body) {
        const auto palette = style::current(body.ui());
        const toolkit::Font font = style::text_style(style::TextStyle::body);
        widgets::label(body, scale.name + " on " + std::string(scale_rulers::note_name(tonic)), font, palette.text_strong);
        {
            toolkit::Area tonics = row(body, "tonics");
            tonics.set_spacing(2.0f);
            // Tonics are pitch classes 0 to 11, and the scale's current one is drawn active.
            for (int pc = 0; pc < 12; ++pc)
                if (button(tonics, scale_rulers::note_name(pc), palette, pc == tonic))
                    queue.push_back({"scale.set_tonic", Value::object({{"tonic", pc}})});
        }
        {
            toolkit::Area presets = row(body, "presets");
            // Presets keep the current tonic, so they change the steps without transposing the
            // scale. The "Minor" button asks for the library name "Natural Minor".
            if (button(presets, "Major", palette))
                queue.push_back({"scale.set", Value::object({{"name", "Major"}, {"tonic", tonic}})});
            if (button(presets, "Minor", palette))
                queue.push_back({"scale.set", Value::object({{"name", "Natural Minor"}, {"tonic", tonic}})});
            if (button(presets, "Open Scale", palette)) queue.push_back({"scale.set", scale_rulers::open_scale_args(tonic)});
            if (button(presets, "Analyzed", palette)) queue.push_back({"scale.detect", Value::object({{"apply", true}})});
            if (button(presets, "Apply Dynamic Just Tuning", palette))
                queue.push_back({"scale.dynamic_just_tuning", Value::object({{"select", "selected"}})});
        }
        {
            toolkit::Area units = row(body, "units");
            widgets::label(units, "Interval display", font, palette.text_muted);
            for (const std::string_view unit : {"cents", "hertz", "commas"})
                if (button(units, unit, palette, interval_unit == unit)) interval_unit = std::string(unit);
        }
        // Commands are queued, not run here, so the step count and the indices stay valid for the
        // whole loop whatever is clicked.
        for (std::size_t i = 0; i < scale.steps.size(); ++i) {
            const auto& step = scale.steps[i];
            toolkit::Area line = row(body, "degree-" + std::to_string(i));
            const std::string number = std::to_string(i + 1);
            // Indices count from 0 in the state and the commands but from 1 in the labels: "Degree
            // 1" selects index 0, the tonic.
            if (button(line, "Degree " + number, palette, selected_degree == i)) selected_degree = i;
            // Adding one modulo 5 gives the next kind, so the last entry, non_scale at 4, wraps to
            // primary at 0.
            const auto kind = static_cast<std::size_t>(step.kind);
            // The kind cycles on a click; each choice is a command.
            if (button(line, "Mode " + number + ": " + std::string(kind_labels[kind]), palette))
                queue.push_back({"scale.set_degree",
                                 Value::object({{"index", i}, {"kind", std::string(kind_texts[(kind + 1) % 5])}})});
            const auto cents = widgets::drag_field(line, "Cents", "Cents " + number, {-1.0e6f, 1.0e6f},
                                                   static_cast<float>(step.cents),
                                                   {.width = 90.0f, .speed = 0.5f, .unit = "ct"}, palette);
            // Only the changed field is sent along with the index; kind and name are left out of
            // the command.
            if (cents.changed)
                queue.push_back({"scale.set_degree", Value::object({{"index", i}, {"cents", static_cast<double>(cents.value)}})});
            widgets::label(line, zandrel_vocrest_model::scale::interval_display(interval_unit, step.cents,
                                                                                session.document.reference_pitch),
                           font, palette.text_muted);
            widgets::label(line, ratio_text(step.cents), font, palette.text_muted);
        }
        // Interval edits go through the interval commands: they keep the scale's period, kinds,
        // names and stretch, and are refused while Tuning and Mode are locked.
        {
            toolkit::Area edits = row(body, "interval-edits");
            const std::size_t n = scale.steps.size();
            // `button` stands before the `&&` so that it is drawn even when the count test fails.
            // The clamp covers a selection left from a longer scale: index 11 on a 7 step scale
            // inserts after index 6.
            if (button(edits, "Insert Interval Above Selection", palette) && n > 0) {
                const std::size_t k = std::min<std::uint64_t>(selected_degree, n - 1);
                queue.push_back({"scale.insert_interval", Value::object({{"after", k}})});
            }
            // Index 0 cannot be removed, nor the last remaining step. After a removal the
            // selection moves one down, so with index 3 selected, step 3 goes and index 2 is
            // selected.
            if (button(edits, "Remove Interval", palette) && n > 1 && selected_degree > 0) {
                const std::size_t k = std::min<std::uint64_t>(selected_degree, n - 1);
                queue.push_back({"scale.remove_interval", Value::object({{"index", k}})});
                selected_degree -= 1;
            }
            if (button(edits, "Round Tuning to Equal Temperament", palette))
                queue.push_back({"scale.round_to_equal_temperament", Value::object({})});
        }
        {
            toolkit::Area stretch = row(body, "stretch");
            // The slider works in float between -20 and 20 cents per octave; a command is queued
            // only in frames where its value changed.
            const auto out = widgets::hslider(stretch, static_cast<float>(scale.stretch_cents_per_octave),
                                              "Stretch Tuning ct per octave", {-20.0f, 20.0f}, {.width = 200.0f},
                                              palette);
            widgets::label(stretch, "Stretch Tuning ct per octave", font, palette.text_muted);
            if (out.response.changed)
                queue.push_back({"scale.stretch", Value::object({{"cents_per_octave", static_cast<double>(out.value)}})});
        }
    });
}

}  // namespace zandrel_vocrest_ui::scale_editor
