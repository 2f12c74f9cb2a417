// The standalone window application and the program's start-up: the editor drawn in a GLFW
// window, the audio streams kept in line with the audio preferences, and everything the window
// needs started before it opens; audio files named on the command line are imported once it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

/// The window application. Dropping it sets the player's `quit` first, then closes the
/// streams, the output first.
class App {
public:
    /// `imports`: audio files to import once the window shows its first frame (`open_paths`),
    /// their detections running beside the window with the editor's progress rows.
    App(zandrel_vocrest_ui::EditorApp editor, StandaloneHost host, audio::Streams streams,
        audio::AudioSettings settings, audio::SharedRecorder recorder, std::vector<std::string> imports = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// One frame: the editor, then the audio settings, then, while playing, a request for the
    /// next frame at once (the playhead moves). At rest it asks for no frame. The first frame
    /// says "Importing {file name}..." in the status line (unless it already holds a message)
    /// and asks for the next at once, which imports the files given at construction before
    /// the editor draws; their failures are said in the status line. Once the first source's
    /// notes are installed (or no detection is left running), the view zooms to that source.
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
    std::vector<std::string> imports_;   // still to import, after the first frame
    std::string importing_;              // the status line's text while they wait
    bool drawn_ = false;                 // a frame has been drawn
    bool zoom_pending_ = false;          // to the first source, once its notes are in
};

/// "{path}: {error}", or the error alone when it already names the path.
std::string failure_text(std::string_view path, std::string_view error);

/// Whether a path names a project (it ends in ".zandrel-vocrest", letter case kept).
bool is_project_path(std::string_view path);

/// Runs `file.open` for each project path and imports each other path as the editor's File >
/// Import Audio does: the audio is added at once and its detection is started on a thread of
/// its own, appended to `running` (the editor's `background::poll` installs it and leaves the
/// analysis file beside the audio). Prints "zandrel-vocrest: {error}" for each failure (with
/// "{path}: " before an error that does not name the path), then zooms to the first source
/// when it has notes already (`zoom_to_first_source`).
/// Returns the failures' texts ("{path}: {error}"), for the window's status line. The session
/// is locked.
std::vector<std::string> open_paths(zandrel_vocrest_commands::Session& session, const std::vector<std::string>& paths,
                                    std::vector<zandrel_vocrest_ui::background::Running>& running);

/// Fits the view to the notes of the document's first source; false when there are none.
bool zoom_to_first_source(zandrel_vocrest_commands::Session& session);

/// The program: the arguments without the program name; the exit status. "--version" ("-V") or
/// "--help" ("-h") as the first argument answers and ends before anything is opened.
int run(const std::vector<std::string>& arguments);

}  // namespace zandrel_vocrest_standalone
