// The standalone window application and the program's start-up: the editor drawn in a GLFW
// window, the audio streams kept in line with the audio preferences, and everything the window
// needs started before it opens.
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
    App(zandrel_vocrest_ui::EditorApp editor, StandaloneHost host, audio::Streams streams,
        audio::AudioSettings settings, audio::SharedRecorder recorder);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// One frame: the editor, then the audio settings, then, while playing, a request for the
    /// next frame at once (the playhead moves). At rest it asks for no frame.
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
};

/// "{path}: {error}", or the error alone when it already names the path.
std::string failure_text(std::string_view path, std::string_view error);

/// Runs `source.import` or `file.open` (a ".zandrel-vocrest" path, letter case kept) for each
/// path on the session, as the editor's File menu does (an imported take leaves its analysis
/// file beside the audio), printing "zandrel-vocrest: {error}" for each failure (with "{path}: "
/// before an error that does not name the path), then zooms to the first source. Returns the
/// failures' texts ("{path}: {error}"), for the window's status line.
std::vector<std::string> open_paths(zandrel_vocrest_commands::Session& session, const std::vector<std::string>& paths);

/// The program: the arguments without the program name; the exit status. "--version" ("-V") or
/// "--help" ("-h") as the first argument answers and ends before anything is opened.
int run(const std::vector<std::string>& arguments);

}  // namespace zandrel_vocrest_standalone
