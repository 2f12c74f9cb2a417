// The top bar's chips (algorithm, key, tempo, meter) and their texts.
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_json/record.h"
#include "panes/pane_draws.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/harmony_strips.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/pane_metrics.h"
#include "zandrel_vocrest_ui/tempo_menu.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "zandrel_vocrest_ui/tempo_window.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui {
namespace topbar {
namespace {

using zandrel_vocrest_model::Document;

struct AlgorithmRow {
    const char* display;
    const char* value;
};
// Serves both directions: the chip finds the display text by value, and the menu sends the value
// of the chosen row. The values must match the JSON form of a source's algorithm, or the chip
// shows "None".
constexpr AlgorithmRow algorithms[] = {
    {"Universal", "universal"},   {"Percussive", "percussive"},         {"Percussive Pitched", "percussive_pitched"},
    {"Melodic", "melodic"},       {"Polyphonic Sustain", "poly_sustain"}, {"Polyphonic Decay", "poly_decay"},
};

std::string two_decimals(double value) {
    char buffer[64];
    // The output is cut to the buffer and always terminated, so a huge value cannot overrun it.
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// A playhead before the start is read as sample 0, so the key and meter chips show what holds at
// the beginning of the song.
std::int64_t at_least_zero(std::int64_t position) { return position < 0 ? 0 : position; }

}  // namespace

double song_tempo(const Document& document) { return document.tempo.median_bpm(); }

std::string tempo_hover(double median, double at_playhead) {
    // Half of the last digit shown: 120.000 and 120.004 count as one tempo and give the short
    // text, while 120.00 and 120.01 give both lines.
    if (std::abs(median - at_playhead) < 0.005) return "Song tempo " + two_decimals(median) + " BPM";
    return "Song tempo " + two_decimals(median) + " BPM (median of the tempo map)\nAt the playhead " +
           two_decimals(at_playhead) + " BPM";
}

// Takes the source of the first selected note. With no selection, or a note that is not found, it
// falls back to the document's first source, and without sources to "None".
std::string algorithm_name(const Document& document) {
    const zandrel_vocrest_model::Source* source = nullptr;
    if (!document.selection.empty()) {
        if (auto note = document.find_note(document.selection.front())) source = document.source(note->source);
    }
    if (source == nullptr && !document.sources.empty()) source = &document.sources.front();
    if (source == nullptr) return "None";
    const zandrel_vocrest_json::Value value = zandrel_vocrest_json::to_value(source->algorithm);
    for (const AlgorithmRow& row : algorithms)
        if (value.is_string() && value.as_string() == row.value) return row.display;
    return "None";
}

// Signatures are kept by bar, so the position goes from sample to beat to bar before the lookup.
std::string signature_text(const Document& document, std::int64_t position) {
    const double beat = document.tempo.sample_to_beat(static_cast<double>(at_least_zero(position)));
    const auto bar = document.time_signatures.beat_to_bar(beat).bar;
    const auto signature = document.time_signatures.signature_at(bar);
    return std::to_string(signature.numerator) + "/" + std::to_string(signature.denominator);
}

std::string key_name(const Document& document, std::int64_t position) {
    const double beat = document.tempo.sample_to_beat(static_cast<double>(at_least_zero(position)));
    const zandrel_vocrest_model::KeySpan* key = document.key_at(beat);
    // Where no key covers the beat, the first key of the document stands in, so "No key" appears
    // only when there are none at all.
    if (key == nullptr && !document.keys.empty()) key = &document.keys.front();
    if (key == nullptr) return "No key";
    return harmony_strips::key_label(key->tonic, key->mode);
}

void algorithm_items(toolkit::Ui& ui, CommandQueue& queue) {
    for (const AlgorithmRow& row : algorithms)
        if (toolkit::menu_item(ui, row.display))
            queue.push_back({"source.set_algorithm", zandrel_vocrest_json::Value::object({{"algorithm", row.value}})});
}

// Shortens by characters, not bytes, so a cut never splits a UTF-8 sequence. Up to 18 characters
// stay whole; a label of 25 becomes its first 16 and three dots.
std::string chip_label(std::string_view label) {
    std::size_t characters = 0;
    std::size_t cut = label.size();
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted.
        if ((static_cast<unsigned char>(label[i]) & 0xC0) == 0x80) continue;
        // Sixteen characters lie before this byte, so the offset is where the seventeenth begins.
        if (characters == 16) cut = i;
        ++characters;
    }
    if (characters < 19) return std::string(label);
    return std::string(label.substr(0, cut)) + "...";
}

}  // namespace topbar

void shell::panes::center_chips(toolkit::Area& area, float width, PaneFrame& f) {
    const Session& session = f.session;
    Host& host = f.host;
    const style::Palette& palette = f.palette;
    CommandQueue& queue = f.queue;
    const std::int64_t playhead = f.facts.playhead;
    const auto& document = session.document;
    // Below this width no chip is drawn at all; the other chips each have their own limit and drop
    // out one by one as the bar narrows.
    if (width < shell::PaneMetrics::algorithm_chip_room) return;
    const toolkit::Response algorithm =
        widgets::chip(area, "Algorithm", topbar::algorithm_name(document), "Algorithm",
                      {.led = palette.green, .dropdown = true}, palette);
    if (algorithm.clicked) toolkit::open_menu("algorithm-menu");
    // Called whether or not the chip was clicked, since the menu has to be described in every
    // frame it is open. The id must equal the one passed to open_menu.
    toolkit::popup_menu("algorithm-menu", [&] { topbar::algorithm_items(area.ui(), queue); });
    if (width > shell::PaneMetrics::key_chip_room) {
        const toolkit::Response key =
            widgets::chip(area, "Key", topbar::key_name(document, playhead), "Project key", {}, palette);
        widgets::hover_text(key, "Open the Scale window");
        // The window is only requested here; whoever handles the frame's requests opens it.
        if (key.clicked) f.requests.push(WindowRequest::scale_window);
    }
    if (width > shell::PaneMetrics::tempo_chip_room) {
        const double at_playhead = document.tempo.bpm_at(static_cast<double>(std::max<std::int64_t>(playhead, 0)));
        const double median = topbar::song_tempo(document);
        const std::string hover = topbar::tempo_hover(median, at_playhead);
        // On its own the application offers a tempo menu on the chip; as a plugin it shows the
        // tempo button, which leads to the tempo window.
        if (!host.is_plugin()) {
            const auto chip = widgets::chip(area, "Tempo", topbar::two_decimals(median) + " BPM", "Song tempo",
                                            {.dropdown = true}, palette);
            widgets::hover_text(chip, hover);
            if (chip.clicked) toolkit::open_menu("tempo-menu");
            toolkit::popup_menu("tempo-menu", [&] {
                tempo_menu::tempo_menu(area.ui(), f.states.get<tempo_pane::TempoPane>().menu_context(session, playhead), queue);
            });
        } else {
            const auto [name, differs] = tempo_window::tempo_button_text(document, host);
            // The host tempo is dereferenced without a check, so tempo_button_text may report a
            // difference only when the host gives a tempo. The amber light comes on in the same
            // case, marking that the number shown is the host's and not the song's median.
            const double shown = differs ? *host.host_tempo() : median;
            const auto chip = widgets::chip(area, "Tempo", topbar::two_decimals(shown) + " BPM", name,
                                            {.led = differs ? std::optional(palette.amber) : std::nullopt}, palette);
            // Inside an ARA host the hover tells where the musical context comes from.
            widgets::hover_text(chip, host.is_ara() ? tempo_window::context_source_text(document) : "Tempo window\n" + hover);
            if (chip.clicked) f.requests.push(WindowRequest::tempo_window);
        }
    }
    if (width > shell::PaneMetrics::meter_chip_room)
        widgets::chip(area, "Meter", topbar::signature_text(document, playhead), "Time Signature", {}, palette);
}

}  // namespace zandrel_vocrest_ui
