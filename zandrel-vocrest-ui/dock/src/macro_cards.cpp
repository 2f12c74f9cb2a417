// The dock's three macro cards (Correct pitch, Quantize time, Leveling): dials for the amounts,
// a readout of how far the notes are from the macro's goal, Apply, and the line of the last
// run's values. The macro runs as a live preview while any amount is above zero.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "macro_cards.h"
#include "printf_text.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::dock {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Family;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::Note;

using dock_text::format;

// One choice of the Quantize time grid. `reference` goes into the command's arguments while
// `beats` is the same spacing as a number for the Max error readout, so the two must agree within
// a row.
struct GridRow {
    const char* label;
    const char* name;
    const char* reference;
    double beats;
};
// `dock.grid` indexes this table, so the order of the rows matters. The card names three rows and
// clamps the index to 2; a fourth row needs both changed.
constexpr GridRow grid_rows[] = {{"1/4", "Quarter notes", "1/4", 1.0},
                                 {"1/8", "Eighth notes", "1/8", 0.5},
                                 {"1/16", "Sixteenth notes", "1/16", 0.25}};

// An explicit activation on the note wins, whether true or false; the note's kind decides where
// none is set.
bool sounds(const Note& note) {
    if (note.edits.assignment.activated) return *note.edits.assignment.activated;
    return note.kind == zandrel_vocrest_model::NoteKind::active;
}

// A dock dial: 0 to 100, default 0, whole percents.
float percent_dial(Area& row, std::string_view label, std::string_view name, float value, const Sizes& sizes,
                   const style::Palette& palette) {
    widgets::DialSpec spec;
    spec.title = std::string(label);
    spec.name = std::string(name);
    spec.format = dial_text;
    spec.min = 0.0f;
    spec.max = 100.0f;
    spec.default_value = 0.0f;
    spec.step = 1.0f;
    spec.diameter = sizes.dial_size - 16.0f;
    spec.caption_below = true;
    // The cell widens for a long caption, within what a card of the smallest window holds.
    const float caption = row.ui().fonts().measure({Family::proportional, 11.0f}, label).x;
    const float knob = spec.diameter;
    // With a 40 point knob and a 90 point caption the width is max(52, 64, min(98, 70)) = 70; a 30
    // point caption gives max(52, 64, 38) = 64.
    const toolkit::Rect cell = row.allocate({std::max({knob + 12.0f, 64.0f, std::min(caption + 8.0f, 70.0f)}), knob + 30.0f});
    Area centred = row.child(cell, toolkit::Layout::top_to_bottom_centred, name);
    const widgets::DialOutput out = widgets::dial(centred, spec, palette, value);
    // An untouched dial hands back the very value it was given, so drawing alone does not round a
    // fractional amount. While it is turned, 33.4 becomes 33 and 0.3 becomes 0, which the cards'
    // exact tests against zero then count as off.
    if (!out.changed && !out.dragging) return value;
    return numeric::round_half_away(out.value);
}

bool apply_button(Area& row, std::string_view name, const style::Palette& palette) {
    return widgets::primary_button(row, "Apply", name, {.width = 76.0f, .height = 32.0f}, palette).clicked;
}

// The strip straddles the bottom edge of `body`, from 10 points above it to 6 below, and is laid
// out from the right. Before a first run nothing is drawn.
void applied_values(Area& area, Rect body, const AppliedTexts& texts, const style::Palette& palette) {
    if (!texts) return;
    Area strip = area.child({{body.min.x, body.max.y - 10.0f}, {body.max.x, body.max.y + 6.0f}},
                            toolkit::Layout::right_to_left, "applied");
    const toolkit::Response r =
        widgets::label(strip, "applied " + texts->first, {Family::proportional, 9.0f}, palette.text_muted);
    widgets::hover_text(r, "Last applied: " + texts->second);
}

// The Apply rule: keeps the run on top and sets the amounts back to zero.
bool applied(bool clicked, dialogs::PreviewState& preview) {
    // A click counts only while a preview is running; without one the dials keep their amounts.
    // The caller zeroes its own dials when this returns true.
    if (!clicked || !preview.previewing) return false;
    preview = {};
    return true;
}

}  // namespace

// Pairs each sounding note with the id of its source, which the timing readout needs to find the
// note's origin. An empty selection stands for the whole document; a selected note that does not
// sound is still left out. The pointers lead into `session.document`, so use them before its notes
// change.
std::vector<std::pair<std::uint32_t, const Note*>> macro_notes(const Session& session) {
    const auto& document = session.document;
    const auto& selection = document.selection;
    std::vector<std::pair<std::uint32_t, const Note*>> out;
    for (const auto& source : document.sources)
        for (const Note& note : source.notes) {
            if (!sounds(note)) continue;
            if (!selection.empty() && std::find(selection.begin(), selection.end(), note.id) == selection.end()) continue;
            out.emplace_back(source.id, &note);
        }
    return out;
}

// Averages the distance from the nearest multiple of 100 cents, with equal weight for long and
// short notes. Centres of 6030 and 6080 cents are 30 and 20 away, so the result is 25. With no
// note to measure it is empty, which also avoids a division by zero.
std::optional<double> average_pitch_error(const Session& session) {
    const auto notes = macro_notes(session);
    if (notes.empty()) return std::nullopt;
    double sum = 0.0;
    for (const auto& [source, note] : notes) {
        const double p = static_cast<double>(note->edited_centre_cents());
        sum += std::abs(p - 100.0 * numeric::round_half_away(p / 100.0));
    }
    return sum / static_cast<double>(notes.size());
}

std::optional<double> largest_timing_error(double grid, const Session& session) {
    const auto notes = macro_notes(session);
    if (notes.empty()) return std::nullopt;
    const auto& document = session.document;
    // NaN stands for no value yet; `nan_max` must prefer a number over it, or the result would
    // stay NaN.
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [source, note] : notes) {
        const double s = static_cast<double>(document.source_origin(source)) + static_cast<double>(note->edited_onset());
        const double b = document.tempo.sample_to_beat(s);
        largest = numeric::nan_max(largest, std::abs(b - grid * numeric::round_half_away(b / grid)));
    }
    return largest;
}

// Gives the spread in dB between the loudest and the quietest note, gain edits included. Energies
// of 0.1 and 0.01 lie at -20 and -40 dB; a gain of +6 on the second makes it -34 and the range 14.
// A single note gives 0.
std::optional<float> level_range(const Session& session) {
    float low = std::numeric_limits<float>::quiet_NaN();
    float high = low;
    bool any = false;
    for (const auto& [source, note] : macro_notes(session)) {
        // Written as a negated test so that a NaN energy is skipped along with zero and negative
        // ones, which have no finite logarithm.
        if (!(note->analysed.energy > 0.0f)) continue;
        const float level = 20.0f * std::log10(note->analysed.energy) + note->edits.gain_db;
        low = numeric::nan_min(low, level);
        high = numeric::nan_max(high, level);
        any = true;
    }
    if (!any) return std::nullopt;
    return high - low;
}

// The first text is the short one on the card, the second the full one shown on hover. Amounts of
// 80 and 50 read "80 % / 50 %" on the card.
AppliedTexts applied_correct_pitch(const zandrel_vocrest_model::AppliedMacros& applied) {
    if (!applied.correct_pitch) return std::nullopt;
    const auto& a = *applied.correct_pitch;
    return std::pair{format("%.0f %% / %.0f %%", a.intensity_pct, a.drift_pct),
                     format("Pitch center %.0f %%, Pitch drift %.0f %%, snapped to the %s", a.intensity_pct, a.drift_pct,
                            a.snap_to_chord_scale ? "chord scale" : "scale")};
}

AppliedTexts applied_quantize_time(const zandrel_vocrest_model::AppliedMacros& applied) {
    if (!applied.quantize_time) return std::nullopt;
    const auto& a = *applied.quantize_time;
    // The reference is appended outside `format`, so that function's length limit applies to the
    // percentage part alone. An intensity of 75 with "1/8T" reads "75 % 1/8T".
    return std::pair{format("%.0f %% ", a.intensity_pct) + a.reference,
                     format("Intensity %.0f %%, groove ", a.intensity_pct) + a.reference};
}

AppliedTexts applied_level(const zandrel_vocrest_model::AppliedMacros& applied) {
    if (!applied.level) return std::nullopt;
    const auto& a = *applied.level;
    return std::pair{format("%.0f %% / %.0f %%", a.lower_loud_pct, a.raise_quiet_pct),
                     format("Loud notes quieter %.0f %%, Quiet notes louder %.0f %%", a.lower_loud_pct, a.raise_quiet_pct)};
}

// The three cards take the same steps: dials, readout, arguments, preview, then Apply. Apply is
// settled last because it zeroes the dials; done before the arguments are built, it would put
// zeros into the run it is meant to keep.
void macro_cards(Dock& dock, Area& area, const std::array<Rect, 3>& places, const Session& session, const Sizes& sizes,
                 const style::Palette& palette, CommandQueue& queue) {
    const auto& applied_macros = session.document.applied_macros;
    // An empty measure, as when no note sounds, shows as two dashes instead of a zero that would
    // look like a perfect result.
    const auto readout_text = [](const auto& value, const char* pattern) {
        return value ? format(pattern, static_cast<double>(*value)) : std::string("--");
    };

    // Correct pitch.
    {
        const CardAreas c = card(area, places[0], "Correct pitch", palette);
        Area header = row(area, c.header, true, "correct-pitch-header");
        const widgets::Segment snaps[] = {{"Scale", "Snap to scale"}, {"Chord", "Snap to chord scale"}};
        if (auto chosen = widgets::segmented(header, snaps, dock.snap_to_chord_scale ? 1u : 0u,
                                             {.height = 24.0f}, palette))
            dock.snap_to_chord_scale = *chosen == 1;
        Area body = row(area, c.body, false, "correct-pitch-body");
        dock.pitch_center_pct = percent_dial(body, "Pitch center", "Correct pitch center", dock.pitch_center_pct, sizes, palette);
        dock.pitch_drift_pct = percent_dial(body, "Pitch drift", "Correct pitch drift", dock.pitch_drift_pct, sizes, palette);
        readout(body, "Avg error", readout_text(average_pitch_error(session), "%.1f ct"), palette);
        const bool apply = apply_button(body, "Apply Correct Pitch", palette);
        applied_values(area, c.body, applied_correct_pitch(applied_macros), palette);
        const Value args = Value::object({{"drift_pct", dock.pitch_drift_pct},
                                          {"include_manual", dock.pitch_include_manual},
                                          {"intensity_pct", dock.pitch_center_pct},
                                          {"snap_to_chord_scale", dock.snap_to_chord_scale}});
        dialogs::preview_or_clear(dock.pitch_preview, "macro.correct_pitch", args,
                                  dock.pitch_center_pct == 0.0f && dock.pitch_drift_pct == 0.0f, session, queue);
        if (applied(apply, dock.pitch_preview)) dock.pitch_center_pct = dock.pitch_drift_pct = 0.0f;
    }

    // Quantize time.
    {
        const CardAreas c = card(area, places[1], "Quantize time", palette);
        Area header = row(area, c.header, true, "quantize-header");
        header.set_spacing(4.0f);
        const auto triplets = widgets::tiny_toggle(header, "T", "Triplets",
                                                   {.size = 24.0f, .on = dock.triplets}, palette);
        widgets::hover_text(triplets, "Triplets");
        if (triplets.clicked) dock.triplets = !dock.triplets;
        const widgets::Segment grids[] = {{grid_rows[0].label, grid_rows[0].name},
                                          {grid_rows[1].label, grid_rows[1].name},
                                          {grid_rows[2].label, grid_rows[2].name}};
        const std::size_t grid = std::min<std::size_t>(dock.grid, 2);
        if (auto chosen = widgets::segmented(header, grids, grid, {.height = 24.0f}, palette))
            dock.grid = static_cast<unsigned>(*chosen);
        // Clamped again because the choice above may have changed `dock.grid`, and because the
        // first clamp is not written back: a stored 7 still has to read as the last row here.
        const GridRow& chosen_row = grid_rows[std::min<std::size_t>(dock.grid, 2)];
        dock.quantize.reference = std::string(chosen_row.reference) + (dock.triplets ? "T" : "");
        // Three triplets fill the time of two plain notes, so an eighth of 0.5 beat becomes 0.5 *
        // 2 / 3, about 0.333. This factor must go with the "T" added to the reference.
        const double grid_beats = dock.triplets ? chosen_row.beats * 2.0 / 3.0 : chosen_row.beats;
        Area body = row(area, c.body, false, "quantize-body");
        dock.quantize.intensity_pct =
            percent_dial(body, "Intensity", "Quantize intensity", dock.quantize.intensity_pct, sizes, palette);
        readout(body, "Max error", readout_text(largest_timing_error(grid_beats, session), "%.2f beat"), palette);
        const bool apply = apply_button(body, "Apply Quantize Time", palette);
        applied_values(area, c.body, applied_quantize_time(applied_macros), palette);
        const Value args = Value::object({{"include_manual", dock.quantize.include_manual},
                                          {"intensity_pct", dock.quantize.intensity_pct},
                                          {"reference", dock.quantize.reference}});
        dialogs::preview_or_clear(dock.quantize.preview, "macro.quantize_time", args, dock.quantize.intensity_pct == 0.0f,
                                  session, queue);
        if (applied(apply, dock.quantize.preview)) dock.quantize.intensity_pct = 0.0f;
    }

    // Leveling.
    {
        const CardAreas c = card(area, places[2], "Leveling", palette);
        Area body = row(area, c.body, false, "leveling-body");
        dock.lower_loud_pct = percent_dial(body, "Loud notes quieter", "Loud notes quieter", dock.lower_loud_pct, sizes, palette);
        dock.raise_quiet_pct = percent_dial(body, "Quiet notes louder", "Quiet notes louder", dock.raise_quiet_pct, sizes, palette);
        readout(body, "Range", readout_text(level_range(session), "%.1f dB"), palette);
        const bool apply = apply_button(body, "Apply Note Leveling", palette);
        applied_values(area, c.body, applied_level(applied_macros), palette);
        const Value args = Value::object({{"lower_loud_pct", dock.lower_loud_pct}, {"raise_quiet_pct", dock.raise_quiet_pct}});
        dialogs::preview_or_clear(dock.level_preview, "macro.level", args,
                                  dock.lower_loud_pct == 0.0f && dock.raise_quiet_pct == 0.0f, session, queue);
        // With both dials at zero, the next frame calls `preview_or_clear` with its nothing-to-run
        // flag set, on a preview state that was just reset.
        if (applied(apply, dock.level_preview)) dock.lower_loud_pct = dock.raise_quiet_pct = 0.0f;
    }
}

}  // namespace zandrel_vocrest_ui::dock
