/*
 * Draws the floating Host Tempo window and builds the tempo texts used in it and on a button. The
 * window doesn't edit the document: clicks become commands on the queue, while its own choices and
 * the changes heard from the host stay in TempoWindow between frames. With an ARA host it offers
 * four options for one audio file; with any other host it learns a constant or variable tempo, or
 * imports a MIDI file. Heard changes gather while the window is open and are dropped once it
 * closes.
 */
#include "zandrel_vocrest_ui/tempo_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_commands/cmd_tempo.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::tempo_window {
namespace {

using zandrel_vocrest_json::Value;
namespace cmd_tempo = zandrel_vocrest_commands::cmd_tempo;

// Rows are 24 high and at least 360 wide, so a narrower body doesn't squeeze the controls in them.
toolkit::Area row_of(toolkit::Area& body, std::string_view name) {
    return body.child(body.allocate({std::max(body.rect().width(), 360.0f), 24.0f}), toolkit::Layout::left_to_right, name);
}

// A click counts only when the button is enabled. The row is enabled again afterwards, so a
// greyed-out button doesn't grey out what is drawn next in it.
bool button(toolkit::Area& row, std::string_view label, bool enabled, const style::Palette& palette, bool active = false) {
    row.set_enabled(enabled);
    const bool clicked = widgets::pill_key(row, label, label,
                                           {.height = 22.0f, .active = active}, palette).clicked && enabled;
    row.set_enabled(true);
    return clicked;
}

}  // namespace

// Each part has its own flag, so sources can mix: with only tempo and keys from the host, the text
// names the host for those two and Zandrel - Vocrest for meter and chords.
std::string context_source_text(const zandrel_vocrest_model::Document& document) {
    const auto& c = document.host_context;
    auto who = [](bool host) { return host ? "host" : "Zandrel - Vocrest"; };
    return std::string("Tempo source: ") +
           (c.tempo ? "the host (ARA tempo entries)" : "Zandrel - Vocrest's own analysis") + ". Meter: " + who(c.meter) +
           ", Chords: " + who(c.chords) + ", Keys: " + who(c.keys) + ".";
}

// Both numbers are averages over a whole tempo map, as in "120.00 (98.50) BPM". The bracketed one
// is left out when there is no source to assign or that source has no file tempo.
std::string song_and_file_tempo(const zandrel_vocrest_model::Document& document) {
    const double song = cmd_tempo::average_bpm(document.tempo);
    char text[96];
    if (const auto source = cmd_tempo::assign_source_of(document))
        if (const auto file = cmd_tempo::file_tempo_of(document, *source)) {
            std::snprintf(text, sizeof text, "%.2f (%.2f) BPM", song, cmd_tempo::average_bpm(file->map));
            return text;
        }
    std::snprintf(text, sizeof text, "%.2f BPM", song);
    return text;
}

std::pair<std::string, bool> tempo_button_text(const zandrel_vocrest_model::Document& document, Host& host) {
    const auto tempo = host.host_tempo();
    const double project = document.tempo.bpm_at(static_cast<double>(host.position()));
    if (tempo && std::abs(*tempo - project) > 0.01) {
        char text[96];
        std::snprintf(text, sizeof text, "Tempo %.2f BPM in the host", *tempo);
        return {text, true};
    }
    return {"Tempo", false};
}

void show(TempoWindow& window, toolkit::Area& area, const zandrel_vocrest_commands::Session& session, Host& host,
          CommandQueue& queue) {
    if (!window.open) return;
    // Taken before drawing, so the count shown and the OK button already include this frame's
    // changes. A closed window returns above and takes none.
    for (const TempoChange& change : host.take_tempo_changes()) window.heard_changes.emplace_back(change.position, change.bpm);
    const auto& document = session.document;
    const auto palette = style::current(area.ui());
    const auto font = style::text_style(style::TextStyle::body);
    bool close = false;
    toolkit::floating_window(area, "Host Tempo", window.open, {.width = 420.0f}, [&](toolkit::Area& body) {
        widgets::label(body, "Song tempo (file tempo): " + song_and_file_tempo(document), font, palette.text_strong);
        // This branch returns from the body, so an ARA host gets none of the learning controls
        // below, nor OK and Cancel. Choosing an option leaves the window open.
        if (host.is_ara()) {
            widgets::label(body, context_source_text(document), font, palette.text);
            const auto source = cmd_tempo::assign_source_of(document);
            if (!source) {
                widgets::label(body, "No audio file", font, palette.text);
                return;
            }
            struct Option {
                const char* label;
                const char* option;
            };
            for (const Option& o : {Option{"Confirm as File Tempo", "confirm_file"}, Option{"Assign File Tempo", "assign_file"},
                                    Option{"Apply Project Tempo", "apply_project"},
                                    Option{"Apply Constant Tempo", "apply_constant"}}) {
                // The option string serves both as the row's name and as the command's argument.
                toolkit::Area row = row_of(body, o.option);
                if (button(row, o.label, true, palette))
                    queue.push_back({"tempo.ara_option", Value::object({{"source", static_cast<std::uint64_t>(*source)},
                                                                        {"option", o.option}})});
            }
            return;
        }
        {
            toolkit::Area row = row_of(body, "kind");
            // The choice takes effect at once: after a click on Constant, the next button and the
            // MIDI row already see variable as false in the same frame.
            if (button(row, "Constant", true, palette, !window.variable)) window.variable = false;
            if (button(row, "Variable", true, palette, window.variable)) window.variable = true;
        }
        {
            toolkit::Area row = row_of(body, "stretch");
            if (widgets::tiny_toggle(row, "Stretch transferred audio", "Stretch transferred audio",
                                     {.size = 16.0f, .on = window.stretch}, palette)
                    .clicked)
                window.stretch = !window.stretch;
        }
        if (window.variable) {
            toolkit::Area row = row_of(body, "midi");
            widgets::label(row, "MIDI file", font, palette.text);
            const toolkit::Rect field = row.allocate({200.0f, 22.0f});
            toolkit::text_field("##MIDI file", window.midi_path, {.at = field.min, .width = field.width()});
            toolkit::Response r;
            r.id = row.make_id("MIDI file");
            r.rect = field;
            row.record(r, toolkit::Role::text_field, "MIDI file", std::nullopt, std::nullopt, window.midi_path);
            if (button(row, "Import", !window.midi_path.empty(), palette)) {
                queue.push_back({"tempo.import_midi", Value::object({{"path", window.midi_path}})});
                // The stretch commands are queued behind the import, one for each source with
                // transfer_host_start. With two such sources out of three, the queue gets one
                // import and two stretches.
                if (window.stretch)
                    for (const auto& source : document.sources)
                        if (source.transfer_host_start)
                            queue.push_back({"tempo.auto_stretch",
                                             Value::object({{"source", static_cast<std::uint64_t>(source.id)}})});
            }
            char heard[96];
            std::snprintf(heard, sizeof heard, "Heard %zu tempo changes while playing", window.heard_changes.size());
            widgets::label(body, heard, font, palette.text);
        }
        toolkit::Area row = row_of(body, "buttons");
        const auto host_tempo = host.host_tempo();
        // A variable tempo needs at least one heard change and a stopped host, so the list is not
        // sent while playback may still add to it. A constant one needs only a tempo from the
        // host.
        const bool ok_enabled = window.variable ? !window.heard_changes.empty() && !host.playing() : host_tempo.has_value();
        if (button(row, "OK", ok_enabled, palette)) {
            zandrel_vocrest_json::Array changes;
            if (window.variable) {
                for (const auto& [sample, bpm] : window.heard_changes) changes.push_back(Value::array({sample, bpm}));
            } else if (host_tempo) {
                // A constant tempo is sent as a list with one change at position 0, so both kinds
                // use the same command.
                changes.push_back(Value::array({0.0, *host_tempo}));
            }
            queue.push_back({"tempo.learn", Value::object({{"changes", Value(std::move(changes))}, {"stretch", window.stretch}})});
            close = true;
        }
        if (button(row, "Cancel", true, palette)) close = true;
    });
    if (close) window.open = false;
    // Tests the flag rather than close, so a window closed through the reference given to
    // floating_window also drops its list. Otherwise the next opening would mix old changes with
    // new ones.
    if (!window.open) window.heard_changes.clear();
}

}  // namespace zandrel_vocrest_ui::tempo_window
