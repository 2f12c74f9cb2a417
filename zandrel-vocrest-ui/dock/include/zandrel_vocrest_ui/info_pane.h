// The info pane beside the note canvas: a strip of five tabs (Note, Track, Algorithm, Project,
// Files) above a scrolling body, and the track inspector of its Track tab. The editor keeps one
// `InfoPane` per window; it holds the window's one track list state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/inspector.h"
#include "zandrel_vocrest_ui/style.h"
#include "zandrel_vocrest_ui/tracks.h"

namespace zandrel_vocrest_ui::info_pane {

/// The tab shown; the order is the tab strip's.
enum class InfoTab : std::uint8_t { Note, Track, Algorithm, Project, Files };

struct InfoPane {
    InfoTab tab = InfoTab::Note;
    std::string folder;                                     // the Files tab's folder text
    std::vector<std::pair<std::string, bool>> audio_files;  // path, detection data exists
    std::string transfer_path_text;
    tracks::TrackPane tracks;
    /// The track name being typed while the track inspector's name field has the keyboard.
    std::optional<std::string> typed_name;
    /// The height the shown body took in the previous frame, for its scroll area.
    float body_height = 0.0f;

    /// Draws the tab strip and the shown tab's body into `area`.
    void show(toolkit::Area& area, const Session& session, const inspector::Sizes& sizes, const style::Palette& palette,
              CommandQueue& queue);
};

/// The track the inspector shows: `track` while the document has it, else the first track
/// placing the first selected note's source, else the first track; none without tracks.
const zandrel_vocrest_model::Track* inspected_track(const zandrel_vocrest_model::Document& document,
                                                     std::optional<std::uint32_t> track);

/// The track inspector: name, volume, pan, mute, solo and formant shift of one track.
/// `typed_name` keeps the name field's text while the field has the keyboard.
void track_inspector_for(toolkit::Area& area, const zandrel_vocrest_model::Document& document,
                         std::optional<std::uint32_t> track, std::optional<std::string>& typed_name,
                         CommandQueue& queue);

/// The project browser: each track's name and the sources its clips place; a click on a
/// source selects all its notes.
void project_browser(toolkit::Area& area, const zandrel_vocrest_model::Document& document, CommandQueue& queue);
/// Where transfer recordings go, and the field and keys that give the project a folder of its
/// own or return it to the default one.
void transfer_path_row(toolkit::Area& area, const zandrel_vocrest_model::Document& document,
                       std::string& transfer_path_text, CommandQueue& queue);
/// The recordings of the transfer folder and whether the project uses each; nothing without any.
void transfer_file_list(toolkit::Area& area, const zandrel_vocrest_model::Document& document);
/// The audio files of `folder` (as typed) with whether an analysis sidecar lies beside each,
/// sorted by path; empty when the folder cannot be read.
std::vector<std::pair<std::string, bool>> list_audio(const std::string& folder);
/// The Files tab: the folder row with "Refresh" and the listing with an "Import" key per file.
void files_tab(toolkit::Area& area, std::string& folder, std::vector<std::pair<std::string, bool>>& audio_files,
               CommandQueue& queue);

/// The Track tab's readouts beside its sliders: "-3.0 dB", "C" (or "L 20", "R 100"), "+50 ct".
std::string volume_text(float db);
std::string pan_text(float pan);
std::string formant_text(float cents);

}  // namespace zandrel_vocrest_ui::info_pane
