// The dock: the strip under the note canvas with the transport card (position display, output
// meters, transport keys) and the cards of the three correction macros, and the small drawing
// helpers those cards share (card face, row, readout, dial text).
//
// `Dock::show` runs once per frame inside the editor frame while the session is locked. It
// reads the session, calls the host's transport operations directly (none of which may lock
// the session) and changes the document only through the frame's queue. The Transfer key
// leaves its request in `pending_transfer`, which the frame hands to the host after drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/macro_preview.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::dock {

using toolkit::Area;
using toolkit::Rect;

/// The sizes the dock takes from the editor's layout, in points.
struct Sizes {
    float gap = 12.0f;              // between the transport card and each macro card
    float transport_width = 300.0f; // the transport card's greatest width
    float key_size = 36.0f;         // round keys
    float play_size = 48.0f;        // the play key
    float dial_size = 64.0f;        // a macro card's dial cell; the knob is 16 less
};

/// The Quantize time card's control, the same record as the Quantize Time window's.
using Quantize = dialogs::Quantize;

/// Everything the dock keeps between frames, made with the window.
struct Dock {
    Quantize quantize;
    float raise_quiet_pct = 0.0f;
    float lower_loud_pct = 0.0f;
    dialogs::PreviewState level_preview;
    float pitch_center_pct = 0.0f;
    float pitch_drift_pct = 0.0f;
    bool snap_to_chord_scale = false;
    bool pitch_include_manual = false;
    dialogs::PreviewState pitch_preview;
    unsigned grid = 0;                        // 0 "1/4", 1 "1/8", 2 (and above) "1/16"
    std::array<float, 2> meter_levels{0.0f, 0.0f};   // held output levels, linear
    bool triplets = false;

    /// Draws the whole dock into `area`'s rectangle and queues this frame's commands.
    void show(Area& area, const Session& session, Host& host, std::optional<bool>& pending_transfer,
              const Sizes& sizes, const style::Palette& palette, CommandQueue& queue);
};

/// Where the cards go in a dock rectangle.
struct Layout {
    Rect transport;
    std::array<Rect, 3> macros;
};
Layout layout(Rect dock, const Sizes& sizes);

/// "5.2.3": 1-based bar, beat and sixteenth of a project sample position.
std::string bar_text(const zandrel_vocrest_model::Document& document, double position);
/// "01:05.250": minutes (not wrapped at the hour) and seconds of a position at `sample_rate`
/// (0 read as 1).
std::string clock_text(double position, std::uint32_t sample_rate);
/// "120.00 BPM": the tempo at a position.
std::string tempo_text(const zandrel_vocrest_model::Document& document, double position);

/// The held level after `dt` seconds: falls by a factor of 16 a second, rises at once to a
/// louder `level`; a level that is not a number is ignored.
float meter_hold(float held, float level, double dt);
/// The meter's fill, 0 to 1: -60 dB to 0 dB, linear in dB.
float meter_fraction(float held);

/// "42 %": a dial's value without decimals.
std::string dial_text(float value);

/// One card: face, upper-case title; returns the header strip and the body.
struct CardAreas {
    Rect header;
    Rect body;
};
CardAreas card(Area& area, Rect rect, std::string_view title, const style::Palette& palette);
/// A horizontal child area over `rect`, items centred vertically, 8 points apart.
Area row(Area& area, Rect rect, bool right_to_left, std::string_view name);
/// A caption above a value.
void readout(Area& area, std::string_view caption, std::string_view value, const style::Palette& palette);

/// The notes the macro cards measure: the sounding notes (activated, or active without an
/// activation edit) of the selection, or of every source without one, with their sources.
std::vector<std::pair<std::uint32_t, const zandrel_vocrest_model::Note*>> macro_notes(const Session& session);
/// The mean distance of the notes' edited pitches to the nearest semitone, cents.
std::optional<double> average_pitch_error(const Session& session);
/// The largest distance of the notes' edited starts to a grid of `grid_beats`, beats.
std::optional<double> largest_timing_error(double grid_beats, const Session& session);
/// The spread of the notes' levels (energy in dB plus gain), dB; notes without energy left out.
std::optional<float> level_range(const Session& session);

/// The short and long texts of a macro's last run.
using AppliedTexts = std::optional<std::pair<std::string, std::string>>;
AppliedTexts applied_correct_pitch(const zandrel_vocrest_model::AppliedMacros& applied);
AppliedTexts applied_quantize_time(const zandrel_vocrest_model::AppliedMacros& applied);
AppliedTexts applied_level(const zandrel_vocrest_model::AppliedMacros& applied);

}  // namespace zandrel_vocrest_ui::dock
