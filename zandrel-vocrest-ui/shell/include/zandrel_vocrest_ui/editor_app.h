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
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/background.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/dialogs.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/pane_registry.h"
#include "zandrel_vocrest_ui/pane_states.h"
#include "zandrel_vocrest_ui/prefs.h"
#include "zandrel_vocrest_ui/prefs_window.h"
#include "zandrel_vocrest_ui/projects.h"
#include "zandrel_vocrest_ui/session_mutex.h"
#include "zandrel_vocrest_ui/shell.h"
#include "zandrel_vocrest_ui/style.h"
#include "zandrel_vocrest_ui/theme.h"
#include "zandrel_vocrest_ui/updates.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui {

namespace tempo_pane {
struct TempoPane;
}

using PrefsWindow = prefs::PrefsWindow;

/// The tempo lane's state (its mode, selection, range, gesture and window requests).
using TempoPane = tempo_pane::TempoPane;

/// What the editor keeps of panes still to come.
struct PendingPanes {
    /// Project-tab actions (new, open, close) asked for while the window keeps several projects;
    /// the project tabs will run them.
    CommandQueue tab_actions;
};

/// A command that would replace a plug-in's unsaved document (new, open, revert), held until
/// the "Unsaved changes" question is answered.
struct HeldReplace {
    QueuedCommand command;
    /// The answer given: none while the question is open.
    dialogs::UnsavedAnswer answer = dialogs::UnsavedAnswer::none;
    /// Set while the answered command runs, so that it is not held again.
    bool confirmed = false;
};

/// What waits for a project without a file to be saved through Save As: the close of its tab,
/// or a plug-in's held command that replaces the document. It belongs to the tab that was live
/// when it was asked for (`projects::Projects::live_tab`).
struct AfterSave {
    std::uint64_t tab = 0;
    std::optional<QueuedCommand> replace;   // none: close the tab
};

/// One press of the pointer on an item (a knob, a slider, a drag field, a lane) and what it
/// last kept in the undo history: the commands a gesture repeats share one undo step.
struct PointerGesture {
    std::uint64_t serial = 0;   // counts the presses
    toolkit::Id held = 0;       // the item held at the end of the last frame
    /// The newest step the gesture took: its command, the history's depth with it on top, and
    /// that entry (the history may have changed from outside since).
    std::uint64_t step_serial = 0;
    std::string step_name;
    std::size_t step_depth = 0;
    const zandrel_vocrest_commands::UndoEntry* step_entry = nullptr;
};

/// What a frame's commands changed, by the command table's two questions
/// (`registry::needs_render`, `registry::needs_redraw`).
struct FrameChanges {
    bool content = false;   // what is rendered: the host renders again and is told
    bool shown = false;     // only what the window shows: drawn again
    FrameChanges& operator|=(const FrameChanges& other) {
        content = content || other.content;
        shown = shown || other.shown;
        return *this;
    }
};

/// Where the window's own close (the window manager's) stands.
enum class WindowClose : std::uint8_t {
    open,     // no close asked for
    asking,   // each tab with unsaved changes is asked about in turn
    close,    // nothing unsaved is left: the window may close
};

/// Where the opening of the files named at start stands (`EditorApp::start_with`).
enum class StartUp : std::uint8_t {
    idle,          // nothing was named at start
    announced,     // the first frame says what is coming; the files are handed over in the next
    handed_over,   // this frame handed the files over (`open_files`) and ran them
    opening,       // they are being opened, read or detected
    opened,        // the first source's notes are in, or no import or detection is left
};

/// What the editor keeps besides its pane states: its windows and dialogs, the project tabs,
/// the background work, the status line, the look and the queues. Only the editor's own frame
/// reaches it directly; a front end goes through `EditorApp`'s operations, and a test reads it
/// through `EditorApp::inspect` (or sets it up through `EditorApp::inside`).
struct EditorParts {
    PrefsWindow prefs_window;
    Dialogs dialogs;
    /// The project tabs of a window whose host keeps several projects.
    projects::Projects projects;
    std::optional<HeldReplace> held_replace;
    std::optional<AfterSave> after_save;
    PendingPanes pending;
    /// The background detections, in start order.
    std::vector<background::Running> running;
    std::string status;
    std::optional<std::filesystem::path> theme_path;   // a plug-in window stores only the theme there
    style::Palette palette;
    theme::Theme editor_theme;   // the note canvas's colours
    bool tracks_drawer_open = false;
    std::optional<bool> pending_transfer;
    /// Commands handed in from outside the drawing (a window shell, a test): they open the next
    /// frame's queue, ahead of what the panes queue.
    CommandQueue next_frame;
    /// The windows, dialogs and tab actions asked for by the panes, menus and rulers (or a test);
    /// each is taken just before its window is drawn.
    WindowRequests window_requests;
    /// Told "{path}: {error}" (`projects::failure_text`) for each file the editor could not
    /// open or import, whichever way it was asked for; its status line says it too.
    std::function<void(const std::string&)> open_failed;
    /// The queue of the latest frame, kept after the frame for tests and traces.
    CommandQueue frame_queue;

};

/// One editor window: a front end hands commands in, starts it with files, asks it to close,
/// reads its status line and its preferences and changes them through one call; everything
/// else is the frame's own.
class EditorApp : private EditorParts {
public:
    /// Hands a command in from outside the drawing (a window shell, a test): it opens the next
    /// frame's queue, ahead of what the panes queue.
    void hand_in(QueuedCommand command) { next_frame.push_back(std::move(command)); }
    /// The status line's text ("" when it says nothing).
    const std::string& status_text() const { return status; }
    /// Asks for a window or dialog (with the detail it needs), as a menu does: it opens in the
    /// next frame.
    void ask(WindowRequest window, std::uint32_t detail = 0) { window_requests.push(window, detail); }
    /// Writes the status line.
    void say(std::string text) { status = std::move(text); }
    /// The preferences the window holds (loaded, or as the preferences window left them).
    const prefs::Preferences& preferences() const { return prefs_window.prefs; }
    /// Changes the held preferences in one call (`change` gets the record); nothing is stored:
    /// the preferences window and `set_theme` store.
    template <typename Change>
    void set_preferences(Change&& change) {
        std::forward<Change>(change)(prefs_window.prefs);
    }
    /// Starts the check for a newer version when the preferences ask for it at launch; the
    /// preferences window shows its answer.
    void check_updates_at_launch(updates::Fetch fetch);
    /// A plug-in window's record: default preferences but the look stored at `path`, and only
    /// the look stored back there.
    void keep_theme_only(const std::filesystem::path& path);
    /// Told "{path}: {error}" (`projects::failure_text`) for each file the editor could not
    /// open or import, whichever way it was asked for; its status line says it too.
    void on_open_failed(std::function<void(const std::string&)> told) { open_failed = std::move(told); }
    /// Whether imports or detections still run beside the window.
    bool working() const { return !running.empty(); }

    /// What the editor keeps, to read (tests, traces, the gallery).
    const EditorParts& inspect() const { return *this; }
    /// What the editor keeps, to set a test up or to reach a window's state as a pane would.
    EditorParts& inside() { return *this; }

    /// The one state of a pane or window (see `PaneStates`); the info pane's holds the window's
    /// one track list state (`info_pane::InfoPane::tracks`).
    template <typename State>
    State& state() {
        return states.get<State>();
    }

    /// One frame: `area` fills the window; `session` is the one `session_mutex` guards.
    void ui(toolkit::Area& area, SessionMutex session_mutex, Session& session, Host& host);
    /// Lays out the regions of `rect` and draws each pane of `shell::pane_table` whose region is
    /// shown, in the table's order (the session is locked).
    void panes(toolkit::Area& area, toolkit::Rect rect, const shell::RegionFlags& flags, const Session& session,
               Host& host, CommandQueue& queue);
    /// Switches the look and stores the choice ("preferences: {}" in the status line on failure).
    void set_theme(bool light);
    /// The frame's command pass (the session is locked): runs `queue` in order; what its commands
    /// changed. The commands from `gesture_from` on were queued while the pointer
    /// held an item or let it go (`gesture`): one that repeats the command of the gesture's
    /// newest undo step, still on top, joins that step instead of taking a new one.
    FrameChanges run_queue(CommandQueue& queue, Session& session, Host& host,
                   std::size_t gesture_from = std::numeric_limits<std::size_t>::max());
    /// Opens files named from outside the window (the command line, the desktop entry) the
    /// way File > Open and File > Import Audio open theirs: "file.open" for a project
    /// (`projects::is_project_path`), "source.import" for any other file, queued in order for
    /// the next frame (`next_frame`). On a host with tabs a project opens in a tab of its own,
    /// or in the window's one tab while that is untouched; on a host that detects in the
    /// background audio is read and detected beside the window.
    void open_files(const std::vector<std::string>& paths);
    /// Puts a project path at the front of the recent files and saves when the file is known
    /// (and was readable: see `PrefsWindow::store`).
    void remember_recent(const std::string& path);
    /// Loads the preferences window's record from `path` (`PrefsWindow::load_from`); a file
    /// that could not be read is said once in the status line, naming it and why.
    CommandQueue load_preferences(const std::filesystem::path& path);
    /// The user closes the window: the next frames ask about every tab with unsaved changes.
    void request_close();
    /// A close being asked about is given up (Cancel, or a save that failed): the window stays open.
    void cancel_close() {
        if (window_close == WindowClose::asking) window_close = WindowClose::open;
    }
    /// Whether the window may close now (nothing unsaved is left after a close was asked for).
    bool may_close() const { return window_close == WindowClose::close; }

    /// The files named at start (the command line, the desktop entry's files): the first frame
    /// says "Importing {file name}..." (or "Opening {file name}..." for a project) in the status
    /// line, unless it already holds a message, and asks for the next at once, which hands
    /// them to `open_files` before it draws and takes the saying away again.
    void start_with(std::vector<std::string> paths);
    /// Where the opening of the files named at start stands.
    StartUp start_up() const { return start_up_; }

private:
    /// The state of every pane and of its windows (the tempo lane, the strips, the rulers, the
    /// note canvas, the sound pane, the info pane, the dock, the scale and tempo windows...).
    PaneStates states;
    shell::ShellGeometry shell;
    std::int64_t playhead = 0;
    /// The window's own close: Save or Discard of every tab with unsaved changes lets it close;
    /// Cancel, or a save that fails, keeps it open.
    WindowClose window_close = WindowClose::open;
    /// Set by a command pass that replaced the live session (a project opened in a tab).
    bool session_replaced = false;
    PointerGesture gesture;

    // The frame's own steps.
    // Which optional regions the frame shows and the heights its lanes ask for.
    shell::RegionFlags region_flags(const Session& session);
    // Takes what the panes asked of the frame besides windows (the session is locked): tab
    // actions, the tempo display, the other look, the tracks drawer and the transfer.
    void take_requests();
    // The windows the frame draws after the panes, in their table's order (the session is locked).
    void windows(toolkit::Area& area, const Session& session, Host& host, CommandQueue& queue);
    // Runs the pending project-tab actions (the session is locked); true when the live session
    // was replaced.
    bool run_tabs(Session& session);
    // Runs an answered "Unsaved changes" question of a plug-in window (the session is locked);
    // true when the document changed.
    bool run_held_replace(Session& session, Host& host);
    // After a "file.save" of the frame's queue (`saved`: it succeeded): goes on with what waited
    // for it (`after_save`): closes the tab or runs the held command; a failed save drops it and
    // keeps the window open. True when the document was replaced.
    bool go_on_after_save(bool saved, Session& session, Host& host);
    // After a project opened: the first source whose recording is missing is said in the status
    // line, as the command line says it, and the path window opens to relink it.
    void ask_for_missing_audio(const Session& session);
    // After the windows of a frame: a Save As closed with no save queued drops what waited for it
    // and keeps the window open.
    void settle_after_save(const CommandQueue& queue);
    // Moves the start-up on at the start of a frame (before the panes queue anything).
    void start_frame(toolkit::Ui& ui);
    // Moves the start-up on at the end of a frame.
    void end_frame(const Session& session);

    StartUp start_up_ = StartUp::idle;
    std::vector<std::string> start_paths_;
    bool start_said_ = false;   // the status line says what is coming (nothing wrote over it since)
    std::string start_text_;
};

/// Runs the preferences' commands on a session as its settings, not as edits: the undo and
/// redo history and the unsaved-changes flag stay as they were (the history only loses its
/// oldest steps beyond a lowered undo limit).
void apply_preferences(const prefs::Preferences& preferences, Session& session);

/// The JSON name of the session's current tool ("" when it is not a text).
std::string tool_name(const Session& session);

/// The folder of the program's scale files: "Scales" beside the preferences file, or in the
/// temporary folder without one.
std::string scales_folder_for(const std::optional<std::filesystem::path>& preferences);

}  // namespace zandrel_vocrest_ui
