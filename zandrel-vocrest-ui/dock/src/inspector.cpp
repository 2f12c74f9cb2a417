/*
 * Builds the note inspector: a header with name, frequency and position, a tuner, the edit dials,
 * timing fields, and the mute and restore keys. note_tab takes its figures from the first selected
 * note through readout, which converts pitch and time into text with the document's naming, tempo
 * and signature settings. Edits go the other way as queued commands addressed to the whole
 * selection, and the Document is only read. The dials are driven by the NOTE_DIALS table, so their
 * ranges, getters and commands are all set there.
 */
#include "zandrel_vocrest_ui/inspector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "printf_text.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_ui/tuner.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::inspector {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Area;
using toolkit::Family;
using toolkit::Font;
using toolkit::Rect;
using zandrel_vocrest_json::Value;

using dock_text::format;

// Takes cents and shows semitones with a sign: 150 reads "+1.50 st".
std::string semitones_text(float cents) { return format("%+.2f st", static_cast<double>(cents) / 100.0); }
std::string percent_text(float value) { return format("%.0f %%", static_cast<double>(value)); }
std::string cents_text(float value) { return format("%.0f ct", static_cast<double>(value)); }
std::string decibel_text(float value) { return format("%.1f dB", static_cast<double>(value)); }

// 1-based counts of bars, beats and sixteenths: the floor saturates, NaN gives 0.
long long counted(double x) { return static_cast<long long>(numeric::floor_to<std::int32_t>(x)) + 1; }

Font muted_font() { return {Family::proportional, 11.5f}; }

// The command names no note ids. It is addressed to "selected", so one command covers the
// selection even though the value came from a dial showing the first note.
QueuedCommand note_command(std::string_view name, std::string_view key, Value value) {
    return {std::string(name), Value::object({{std::string(key), std::move(value)}, {"select", "selected"}})};
}

}  // namespace

// The order is the layout: note_tab fills its first row from entries 0 to 2 and its second from 3
// to 5. Each entry's range, default and step follow its getter, and the closing flag, set for
// Pitch alone, makes the dial send a difference instead of the new value. Modulation and Drift
// share one command and are told apart by their key; they scale an existing curve, so their
// default is 100 and not 0.
const std::array<NoteDial, 6> NOTE_DIALS{{
    {"Pitch", "Pitch offset", "note.set_pitch", "offset_cents", semitones_text,
     [](const Note& n) { return n.edits.pitch_offset_cents; }, -1200.0f, 1200.0f, 0.0f, 1.0f, true},
    {"Modulation", "Pitch modulation", "note.set_pitch_curve_scale", "modulation_pct", percent_text,
     [](const Note& n) { return n.edits.pitch_curve_scale.modulation_pct; }, -200.0f, 200.0f, 100.0f, 1.0f, false},
    {"Drift", "Pitch drift", "note.set_pitch_curve_scale", "drift_pct", percent_text,
     [](const Note& n) { return n.edits.pitch_curve_scale.drift_pct; }, -200.0f, 200.0f, 100.0f, 1.0f, false},
    {"Formant", "Formant shift", "note.set_formant", "value", cents_text,
     [](const Note& n) { return n.edits.formant_cents; }, -1200.0f, 1200.0f, 0.0f, 5.0f, false},
    {"Amplitude", "Amplitude", "note.set_gain", "value", decibel_text, [](const Note& n) { return n.edits.gain_db; },
     -48.0f, 12.0f, 0.0f, 0.5f, false},
    {"Sibilant", "Sibilant balance", "note.set_sibilant_balance", "value", percent_text,
     [](const Note& n) { return n.edits.sibilant_balance_pct; }, -100.0f, 100.0f, 0.0f, 1.0f, false},
}};

// Keeps the order of the selection and skips ids the document can't find, so the result may be
// shorter than the selection, or empty. The pointers lead into the document and last no longer
// than its notes do.
std::vector<const Note*> selected_notes(const Document& document) {
    std::vector<const Note*> notes;
    for (const std::uint64_t id : document.selection)
        if (auto found = document.find_note(id)) notes.push_back(found->note);
    return notes;
}

std::string duration_text(double d, double b) {
    const auto whole = [](double x) { return static_cast<long long>(numeric::saturating_cast<std::int64_t>(x)); };
    const double bars = std::floor(d / b);
    const double r = d - b * bars;
    const double beats = std::floor(r);
    const double f = r - std::trunc(r);
    const double sixteenths = std::floor(f * 4.0);
    const double g = f * 4.0 - std::trunc(f * 4.0);
    // Rounding can reach 100, for instance from 0.996. The cap at 99 keeps the field at two digits
    // without a carry into the sixteenths.
    const long long hundredths = std::min<long long>(whole(numeric::round_half_away(g * 100.0)), 99);
    return format("%lld.%lld.%lld.%02lld", whole(bars), whole(beats), whole(sixteenths), hundredths);
}

// Gives nothing when the id is not in the document. The figures include the note's edits, as
// pitch, onset and span are all read in their edited form.
std::optional<NoteReadout> readout(const Document& document, std::uint64_t id) {
    const auto found = document.find_note(id);
    if (!found) return std::nullopt;
    const Note& note = *found->note;
    const double p = static_cast<double>(note.edited_centre_cents());
    // The pitch the note is named after, chosen by the naming preference. The name comes from this
    // value, the frequency from the real pitch, and cents is the distance between them: a pitch of
    // 6912 named as 6900 is MIDI note 69, 12 cents sharp.
    const double named = zandrel_vocrest_model::assign(document.prefs.pitch_naming, p, 0.0);
    NoteReadout out;
    out.note_name = zandrel_vocrest_math::units::midi_name(numeric::round_to<std::int32_t>(named / 100.0));
    out.hz = zandrel_vocrest_math::units::midi_to_hz(p / 100.0, document.reference_pitch);
    out.cents = static_cast<float>(p - named);

    const auto span = note.edited_span();
    // The onset counts from the start of its source, so the source's origin is added to place it
    // on the document's timeline.
    const double start = static_cast<double>(note.edited_onset()) + static_cast<double>(document.source_origin(found->source));
    const double length = static_cast<double>(span.end) - static_cast<double>(span.start);
    const double b0 = document.tempo.sample_to_beat(start);
    // The end is converted through the tempo map by itself, so a tempo change inside the note
    // counts towards its length in beats.
    const double b1 = document.tempo.sample_to_beat(start + length);
    const auto bar = document.time_signatures.beat_to_bar(b0);
    const double fraction = bar.beat - std::trunc(bar.beat);
    const auto signature = document.time_signatures.signature_at(bar.bar);
    // A numerator of 0 is read as 1, because it would otherwise hand duration_text a bar length of
    // 0 to divide by.
    const double numerator = signature.numerator == 0 ? 1.0 : static_cast<double>(signature.numerator);
    // Converts the signature to quarter note beats: 6/8 gives 6 * 4 / 8 = 3.
    const double beats_per_bar = numerator * 4.0 / static_cast<double>(signature.denominator);
    out.length_text = duration_text(b1 - b0, beats_per_bar);
    const long long bar_number = static_cast<long long>(bar.bar) + 1;
    out.position_text = format("bar %lld, beat %lld", bar_number, counted(bar.beat));
    out.start_text = format("%lld.%lld.%lld", bar_number, counted(bar.beat), counted(fraction * 4.0));
    return out;
}

// The same widgets are laid out with or without a selection. With none, first is null, the values
// turn into dashes or defaults, and the controls are disabled.
void note_tab(Area& area, const Document& document, const Sizes& sizes, const style::Palette& palette,
              CommandQueue& queue) {
    area.set_spacing(4.0f);
    const std::vector<const Note*> notes = selected_notes(document);
    const Note* first = notes.empty() ? nullptr : notes.front();
    const std::optional<NoteReadout> shown = first ? readout(document, first->id) : std::nullopt;
    const float width = area.rect().max.x - area.cursor().x;

    // Header: the note name beside its frequency and position.
    {
        const std::string name = shown ? shown->note_name : "--";
        const widgets::Galley big = widgets::galley(area.ui(), name, {Family::proportional, 28.0f}, palette.text_strong);
        // At least 36 high, so that the two small lines beside the name have room even if the name
        // itself is lower.
        const Rect rect = area.allocate({width, std::max(big.size.y, 36.0f)});
        Area header = area.child(rect, toolkit::Layout::left_to_right, "note-header");
        widgets::label(header, name, {Family::proportional, 28.0f}, palette.text_strong);
        const Rect column_rect{{header.cursor().x + 4.0f, rect.min.y}, rect.max};
        Area column = header.child(column_rect, toolkit::Layout::top_to_bottom_left, "note-header-column");
        column.set_spacing(2.0f);
        widgets::label(column, shown ? format("%.2f Hz", shown->hz) : "-- Hz", muted_font(), palette.text_muted);
        std::string where = "no note";
        if (shown) where = notes.size() == 1 ? shown->position_text
                                              : format("%s (%zu notes)", shown->position_text.c_str(), notes.size());
        widgets::label(column, where, muted_font(), palette.text_muted);
    }

    area.add_space(6.0f);
    {
        // NaN means no limit of its own, and the tuner then takes the full width.
        const float tuner_width = std::isnan(sizes.tuner_width) ? width : std::min(width, sizes.tuner_width);
        tuner::tuner(area, shown ? std::optional(shown->cents) : std::nullopt, tuner::Settings{}, palette,
                     {tuner_width, sizes.tuner_height});
    }

    area.add_space(10.0f);
    // Rounded down so that the cells start on whole units and three of them never exceed the row:
    // 310 gives cells of 103, 309 in all. This relies on the row's spacing being 0.
    const float cell = std::floor(width / 3.0f);
    for (std::size_t row_index = 0; row_index < 2; ++row_index) {
        const Rect rect = area.allocate({width, sizes.dial_diameter + 18.0f + 12.0f});
        Area row = area.child(rect, toolkit::Layout::left_to_right, row_index == 0 ? "dials-1" : "dials-2");
        row.set_spacing(0.0f);
        row.set_enabled(first != nullptr);
        for (std::size_t k = 0; k < 3; ++k) {
            const NoteDial& d = NOTE_DIALS[row_index * 3 + k];
            // Read from the document again each frame, so the dial follows edits made elsewhere
            // and a difference is measured from the current value.
            const float v = first ? d.get(*first) : d.default_value;
            const Rect cell_rect = row.allocate({cell, rect.height()});
            Area centred = row.child(cell_rect, toolkit::Layout::top_to_bottom_centred, d.title);
            centred.set_enabled(first != nullptr);
            widgets::DialSpec spec;
            spec.title = std::string(d.label);
            spec.name = std::string(d.title);
            spec.format = d.format;
            spec.min = d.min;
            spec.max = d.max;
            spec.default_value = d.default_value;
            spec.step = d.step;
            spec.diameter = sizes.dial_diameter;
            spec.from_default = true;
            spec.caption_below = true;
            const widgets::DialOutput out = widgets::dial(centred, spec, palette, v);
            // A drag reports every frame in which it moved the value, a reset or a step once.
            const bool moved = out.changed || (out.dragging && std::abs(out.value - v) > 1e-6f);
            if (moved && first) {
                // A relative dial sends how far it moved: going from 50 to 80 sends 30. The others
                // send the new value itself, which is then the same for the whole selection.
                const float x = d.relative ? out.value - v : out.value;
                queue.push_back(note_command(d.command, d.key, Value(static_cast<double>(x))));
            }
        }
    }

    area.add_space(4.0f);
    {
        // The 12 taken off is the two gaps of 6 between three fields: a width of 312 gives 100
        // each.
        const float field_width = std::floor((width - 12.0f) / 3.0f);
        const Rect rect = area.allocate({width, 40.0f});
        Area row = area.child(rect, toolkit::Layout::left_to_right, "note-fields");
        row.set_spacing(6.0f);
        widgets::field(row, "Start", shown ? shown->start_text : "--", {.width = field_width}, palette);
        widgets::field(row, "Length", shown ? shown->length_text : "--", {.width = field_width}, palette);
        const Rect attack_rect = row.allocate({field_width, 40.0f});
        Area attack = row.child(attack_rect, toolkit::Layout::left_to_right, "attack");
        attack.set_enabled(first != nullptr);
        const float speed = first ? first->edits.time.attack_speed_pct : 0.0f;
        const widgets::ValueChange change =
            widgets::drag_field(attack, "Attack", "Attack Speed (%)", {-100.0f, 100.0f}, speed,
                                {.width = field_width, .speed = 1.0f, .unit = "%"}, palette);
        if (change.changed && first)
            queue.push_back({"note.set_attack_speed",
                             Value::object({{"select", "selected"}, {"value", static_cast<double>(change.value)}})});
    }

    area.add_space(4.0f);
    {
        const Rect rect = area.allocate({width, 32.0f});
        Area row = area.child(rect, toolkit::Layout::left_to_right, "note-keys");
        row.set_enabled(first != nullptr);
        // The first note decides. If it is muted and others are not, a click sends false for the
        // whole selection, so one state is asked for and not a flip of each note.
        const bool muted = first && first->edits.muted;
        const auto mute = widgets::pill_key_icon(row, icons::mute, "Mute", "Note Off",
                                                 {.height = 32.0f, .active = muted}, palette);
        widgets::hover_text(mute, "Mute the selected notes");
        if (mute.clicked && first) queue.push_back({"note.mute", Value::object({{"muted", !muted}, {"select", "selected"}})});
        const auto restore = widgets::pill_key_icon(row, icons::reset, "Restore original", "Restore original",
                                                    {.height = 32.0f}, palette);
        widgets::hover_text(restore, "Undo every change to the selected notes");
        if (restore.clicked && first)
            queue.push_back({"edit.restore", Value::object({{"aspect", "all"}, {"select", "selected"}})});
    }

    // Placed last so that the message appearing or going away doesn't shift the controls above it.
    if (!first) {
        area.add_space(6.0f);
        widgets::label(area, "No note selected", muted_font(), palette.text_muted);
    }
}

}  // namespace zandrel_vocrest_ui::inspector
