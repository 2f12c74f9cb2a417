// The standalone window's project tabs: the live session of the active tab stays where the
// window keeps it, every other tab's whole session is parked here. Switching swaps sessions;
// nothing is saved or reloaded. Tab changes are asked for as actions and run in the frame's
// command pass, under the session lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest_ui::projects {

using zandrel_vocrest_commands::Session;

enum class TabKind : std::uint8_t {
    new_tab,    // a new empty project in a new tab
    open,       // `path` in a new tab (in the one tab while it is untouched)
    switch_to,  // make `index` active
    close,      // close the active tab
    close_at,   // close `index`, asking first when it has unsaved changes
    discard,    // close `index` without saving
    save,       // save `index`'s project, then close it (one without a file: `Outcome::save_as`)
};

struct TabAction {
    TabKind kind = TabKind::new_tab;
    std::string path;
    std::size_t index = 0;
};

/// A command of a tab action that failed: its name and its error.
struct Failure {
    std::string command;
    zandrel_vocrest_commands::CmdError error;

    /// "{command}: {error}", as the status line shows it.
    std::string text() const { return command + ": " + error.text(); }
};

/// What a run of the actions did.
struct Outcome {
    std::vector<std::string> opened;
    /// The paths that could not be opened, with their errors.
    std::vector<std::pair<std::string, std::string>> open_failures;
    std::optional<Failure> error;   // the last failure
    bool changed = false;            // the live session was replaced
    bool apply_preferences = false;  // a new empty tab was made
    /// A tab to be saved and closed has no project file yet: it was made active, nothing was
    /// saved or closed, and Save As is to name the file first.
    bool save_as = false;
};

/// "Untitled {index + 1}", or the file stem of the session's project path.
std::string tab_label(const Session& session, std::size_t index);

/// Whether a path names a project: it ends ".zandrel-vocrest" (any case), or the file there is a
/// project by its content (a ZIP archive) whatever its name.
bool is_project_path(std::string_view path);

/// "{path}: {error}", or the error alone when it already names the path.
std::string failure_text(std::string_view path, std::string_view error);

/// A new session at 48000 Hz holding `path`: "file.open" for a project path
/// (`is_project_path`), else "source.import"; that command's failure when it fails.
std::variant<Session, Failure> open_session(const std::string& path);

/// A session nothing was done in yet: no project, no audio or track, no history, unmodified.
bool untouched(const Session& session);

struct Projects {
    /// The tab whose "Unsaved changes" question is open.
    std::optional<std::size_t> confirm;
    /// One parked session per tab; the active tab's slot is empty (its session is the live one).
    std::vector<std::optional<Session>> tabs = std::vector<std::optional<Session>>(1);
    std::vector<TabAction> actions;
    std::size_t active = 0;
    /// Goes up each time the live session becomes another tab's (a tab added, switched to, or
    /// the active one closed); a project put into an untouched active tab keeps it.
    std::uint64_t live_tab = 0;

    /// (label, unsaved) per tab, in order.
    std::vector<std::pair<std::string, bool>> labels(const Session& live) const;
    void add(Session& live, Session fresh);
    /// `add`, except that an active tab that is `untouched` (a new one, or the window's first)
    /// gets `fresh` in its place.
    void add_or_replace(Session& live, Session fresh);
    bool switch_to(Session& live, std::size_t index);
    bool close(Session& live, std::size_t index);
    /// Runs and clears the actions, and those they append, in order.
    Outcome run_actions(Session& live);
};

}  // namespace zandrel_vocrest_ui::projects
