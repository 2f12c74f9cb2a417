// The note inspector: the Note tab of the info pane. For the first selected note it shows the
// note name, frequency, deviation gauge, start and length in bars and beats and the note edits
// that can be changed here; its dials, attack field and keys queue note commands that address
// every selected note through the selector "selected". It keeps no state of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::inspector {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

/// The sizes the inspector takes from the editor's layout, in points.
struct Sizes {
    float tuner_width = 232.0f;    // greatest width of the gauge
    float tuner_height = 104.0f;
    float dial_diameter = 56.0f;
};

/// What is shown for one note.
struct NoteReadout {
    std::string note_name;       // "A4": the named semitone
    std::string position_text;   // "bar 3, beat 2"
    std::string start_text;      // "3.2.1": bar, beat, sixteenth of the start
    std::string length_text;     // "0.2.2.00": bars, beats, sixteenths, hundredths
    double hz = 0.0;             // the edited pitch
    float cents = 0.0f;          // the edited pitch above the named semitone
};

/// One dial of the tab.
struct NoteDial {
    std::string_view label;
    std::string_view title;
    std::string_view command;
    std::string_view key;
    std::string (*format)(float);
    float (*get)(const Note&);
    float min;
    float max;
    float default_value;
    float step;
    bool relative;   // the command takes the change, not the new value
};

/// The six dials, two rows of three.
extern const std::array<NoteDial, 6> NOTE_DIALS;

/// The notes the selection names, in selection order; ids that name no note are skipped.
std::vector<const Note*> selected_notes(const Document& document);
/// The texts and numbers for the note with that id; none when no source holds it.
std::optional<NoteReadout> readout(const Document& document, std::uint64_t note);
/// A length in beats as "bars.beats.sixteenths.hundredths" for bars of `beats_per_bar` beats.
std::string duration_text(double beats, double beats_per_bar);

/// Draws the tab top to bottom into `area` and queues the commands of this frame's gestures.
void note_tab(toolkit::Area& area, const Document& document, const Sizes& sizes, const style::Palette& palette,
              CommandQueue& queue);

/// The source the Algorithm tab inspects: the one holding the first selected note when the
/// first selected id names a note, else the first source; none without one.
const zandrel_vocrest_model::Source* inspected_source(const Document& document);

/// The Algorithm tab: the inspected source's playback type, character, transients and three
/// switches, each change one "source.set_params" with only the changed members, and a few
/// lines on how the source was analysed.
void algorithm_tab(toolkit::Area& area, const Document& document, const style::Palette& palette, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::inspector
