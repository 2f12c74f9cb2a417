// The Host Tempo window: brings the host's tempo into the project, as the ARA tempo options
// inside an ARA host, else as a constant tempo, the changes heard while the host played or a
// MIDI file's tempo map; optionally stretching the audio transferred from the host.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::tempo_window {

/// The window's state, one per editor window.
struct TempoWindow {
    /// (host sample, BPM) changes taken from the host while the window was open.
    std::vector<std::pair<double, double>> heard_changes;
    std::string midi_path;
    bool open = false;
    bool variable = false;
    bool stretch = false;
};

/// Draws the window while `open` is set, after taking the host's logged tempo changes.
void show(TempoWindow& window, toolkit::Area& area, const zandrel_vocrest_commands::Session& session, Host& host,
          CommandQueue& queue);
/// "Tempo source: {}. Meter: {}, Chords: {}, Keys: {}." from the document's host context.
std::string context_source_text(const zandrel_vocrest_model::Document& document);
/// "{song} BPM", or "{song} ({file}) BPM" with the assign source's mean file tempo.
std::string song_and_file_tempo(const zandrel_vocrest_model::Document& document);
/// The text of the plug-in's tempo button, and whether it warns that the host's tempo differs.
std::pair<std::string, bool> tempo_button_text(const zandrel_vocrest_model::Document& document, Host& host);

}  // namespace zandrel_vocrest_ui::tempo_window
