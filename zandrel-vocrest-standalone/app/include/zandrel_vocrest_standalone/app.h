// The standalone window application and the program's start-up: the editor drawn in a GLFW
// window, the audio streams kept in line with the audio preferences, and everything the window
// needs started before it opens; the projects and audio files named on the command line are opened
// once it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zandrel_vocrest_standalone/audio.h"
#include "zandrel_vocrest_standalone/standalone_host.h"
#include "zandrel_vocrest_standalone/streams.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/outside_state.h"

namespace zandrel_vocrest_standalone {

/// The line "--version" prints, as the other programs write it: the name, the version and the
/// build date in parentheses.
std::string version_line();
/// The usage text "--help" (or "-h") writes on standard output.
std::string_view usage_text();
/// The files named on the command line, in order, or the refusal of an option the program does
/// not take ("unknown option --bogus"); after "--" every argument is a file.
std::variant<std::vector<std::string>, std::string> files_named(const std::vector<std::string>& arguments);

/// The window application. Dropping it sets the player's `quit` first, then closes the
/// streams, the output first.
class App {
public:
    /// `paths`: the projects and audio files named at start (the command line, the desktop
    /// entry's files), opened once the window shows its first frame (`EditorApp::start_with`). The editor's failures to open a file are also written on
    /// standard error, "zandrel-vocrest: {path}: {error}".
    App(zandrel_vocrest_ui::EditorApp editor, StandaloneHost host, audio::Streams streams,
        audio::AudioSettings settings, audio::SharedRecorder recorder, std::vector<std::string> paths = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// One frame: the editor, then the audio settings, then, while playing, a request for the
    /// next frame at once (the playhead moves). At rest it asks for no frame. Once the files
    /// named at start are open and the first source's notes are installed (or no import or
    /// detection is left running: `StartUp::opened`), the view zooms to that source, unless
    /// the view was moved meanwhile.
    void ui(zandrel_vocrest_ui::toolkit::Area& area);
    /// True when something the editor shows changed outside its frames since the last call:
    /// a command another front end ran (the command channel, a recording's import), the
    /// transport, output peaks or the audio status. The window asks it while it rests; it
    /// reads the session only when its lock is free.
    bool outside_changed();
    /// Opens the streams again when the audio preferences differ from those they were opened
    /// with, or the document's rate from the one they were opened for (a project at another
    /// rate was opened): the old ones are closed first. True when it restarted them.
    bool sync_audio();

    zandrel_vocrest_ui::EditorApp& editor() { return editor_; }
    const audio::AudioSettings& audio_settings() const { return audio_settings_; }

private:
    zandrel_vocrest_ui::EditorApp editor_;
    StandaloneHost host_;
    audio::Streams streams_;
    audio::AudioSettings audio_settings_;
    audio::SharedRecorder recorder_;
    std::uint64_t opened_for_rate_ = 0;   // the document's rate when the streams were opened
    zandrel_vocrest_ui::OutsideState seen_;   // what `outside_changed` saw last
    // The part of the view a zoom sets.
    struct ViewWindow {
        double start = 0.0, length = 0.0, pitch_low = 0.0, pitch_range = 0.0;
        friend bool operator==(const ViewWindow&, const ViewWindow&) = default;
    };

    bool zoom_pending_ = false;          // to the first source, once its notes are in
    ViewWindow zoom_from_;               // the view when the files were handed over
};

/// Fits the view to the notes of the document's first source; false when there are none. The
/// selection (and the one before it) stays as it was.
bool zoom_to_first_source(zandrel_vocrest_commands::Session& session);

/// The program: the arguments without the program name; the exit status. "--version" ("-V") or
/// "--help" ("-h") as the first argument answers and ends before anything is opened.
int run(const std::vector<std::string>& arguments);

}  // namespace zandrel_vocrest_standalone
