// The whole state of one editor window and its per-frame entry. A window shell owns one
// `EditorApp`, calls `ui` once per frame on its thread with the session behind its mutex and
// the host, and drops it when the window closes.
//
// A frame reads the session under the lock while it draws; panes append commands to the frame's
// queue; after the lock is released the frame locks again and runs the queue in order through
// the command registry, writes "{command}: {error}" into the status line for each failure and
// tells the host once when the document changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/prefs.h"
#include "zandrel_vocrest_ui/shell.h"
#include "zandrel_vocrest_ui/style.h"
#include "zandrel_vocrest_ui/theme.h"

namespace zandrel_vocrest_ui {

/// The Preferences window's state: the record, the file it is kept in (none in a plug-in
/// window: nothing is written) and the open flag.
struct PrefsWindow {
    prefs::Preferences prefs;
    std::optional<std::filesystem::path> path;
    bool open = false;
};

/// Requests the menus and the top bar leave for the frame (one-frame flags).
struct Dialogs {
    bool open_preferences = false;
    bool open_scale_window = false;
    bool open_scale_editor = false;
    std::vector<std::string> recent_list;
};

/// What the editor keeps of windows and panes still to come: their open flags and requests.
struct PendingPanes {
    bool tempo_window_open = false;
    /// Project-tab actions (new, open, close) asked for while the window keeps several projects;
    /// the project tabs will run them.
    CommandQueue tab_actions;
};

/// The mutex around the session a frame draws, taken by reference: any mutex with `lock` and
/// `unlock` (the standalone's `std::mutex`, a plug-in instance's checked mutex).
class SessionMutex {
public:
    template <typename M>
        requires(!std::is_same_v<std::remove_cv_t<M>, SessionMutex>)
    SessionMutex(M& mutex)
        : mutex_(&mutex), lock_([](void* m) { static_cast<M*>(m)->lock(); }),
          unlock_([](void* m) { static_cast<M*>(m)->unlock(); }) {}
    void lock() { lock_(mutex_); }
    void unlock() { unlock_(mutex_); }

private:
    void* mutex_;
    void (*lock_)(void*);
    void (*unlock_)(void*);
};

struct EditorApp {
    PrefsWindow prefs_window;
    Dialogs dialogs;
    PendingPanes pending;
    std::string status;
    std::optional<std::filesystem::path> theme_path;   // a plug-in window stores only the theme there
    shell::ShellGeometry shell;
    style::Palette palette;
    theme::Theme editor_theme;   // the note canvas's colours
    bool tracks_drawer_open = false;
    std::optional<bool> pending_transfer;
    std::int64_t playhead = 0;
    /// Commands handed in from outside the drawing (a window shell, a test): they open the next
    /// frame's queue, ahead of what the panes queue.
    CommandQueue next_frame;
    /// The queue of the latest frame, kept after the frame for tests and traces.
    CommandQueue frame_queue;

    /// One frame: `area` fills the window; `session` is the one `session_mutex` guards.
    void ui(toolkit::Area& area, SessionMutex session_mutex, Session& session, Host& host);
    /// Draws every region into `rect` (the session is locked).
    void panes(toolkit::Area& area, toolkit::Rect rect, const shell::RegionFlags& flags, const Session& session,
               Host& host, CommandQueue& queue);
    /// The algorithm, key, tempo and meter chips of the top bar, as many as `width` allows.
    void center_chips(toolkit::Area& area, float width, const Session& session, Host& host,
                      const style::Palette& palette, CommandQueue& queue);
    /// Switches the look and stores the choice ("preferences: {}" in the status line on failure).
    void set_theme(bool light);
    /// Puts a project path at the front of the recent files and saves when the file is known.
    void remember_recent(const std::string& path);
};

/// Whether a successful command changes the document for the host: its entry is undoable or
/// its name begins with "edit.", "file." or "options.".
bool changes_document(std::string_view name);

namespace topbar {

/// The median tempo of the document's tempo map, BPM.
double song_tempo(const zandrel_vocrest_model::Document& document);
/// "Song tempo {} BPM", or the two-line form when the median and the tempo at the playhead differ.
std::string tempo_hover(double median, double at_playhead);
/// The display name of the algorithm of the first selected note's source, else of the first
/// source; "None" without one.
std::string algorithm_name(const zandrel_vocrest_model::Document& document);
/// "4/4": the time signature at a sample position.
std::string signature_text(const zandrel_vocrest_model::Document& document, std::int64_t position);
/// The key at a sample position (else the first key), or "No key".
std::string key_name(const zandrel_vocrest_model::Document& document, std::int64_t position);
/// A project label as the chip shows it: 19 characters or more become 16 and "...".
std::string chip_label(std::string_view label);

}  // namespace topbar
}  // namespace zandrel_vocrest_ui
