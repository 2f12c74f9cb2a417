// The Preferences window: its six pages edit the preferences record, which it saves (when it
// knows the file) and hands to the session as commands. Only the commands whose preference
// changed are queued, sliders commit when they are released, and saves come at most twice a
// second, the last change always written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/audio_cache.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/prefs.h"
#include "zandrel_vocrest_ui/style.h"
#include "zandrel_vocrest_ui/updates.h"

namespace zandrel_vocrest_ui::prefs {

enum class PrefsPage : std::uint8_t { user_interface, audio_cache, audio, recording, shortcuts, updates };

/// The commands that carry the session-side preferences that differ between `before` and
/// `after`, in the order of `Preferences::apply`. Undo levels that clamp to the value the
/// session already has (`session_undo_levels`, when known) queue nothing: the command is
/// undoable and would push the user's history out.
CommandQueue changed_commands(const Preferences& before, const Preferences& after,
                              std::optional<std::uint64_t> session_undo_levels);

/// The window's state, owned by the editor window's `EditorApp`.
/// The product's privacy-policy page, a setting of the build (empty: the link opens nothing).
std::string_view privacy_policy_address();

/// Opens an http or https address in the desktop's browser (`xdg-open`, started with an argument
/// array, never through a shell) without waiting for it; false when it could not be started or
/// the address is not a plain web address.
bool open_web_page(const std::string& address);

struct PrefsWindow {
    Preferences prefs;
    /// The preferences file; none in a plug-in window, which never writes it.
    std::optional<std::filesystem::path> path;
    /// Why the file could not be read when it was loaded ("{path}: {why}"). While this is set
    /// nothing is written over it: changes stay in memory until the user saves explicitly
    /// (`save_explicitly`, the window's "Save Preferences" button).
    std::optional<std::string> unreadable;
    /// The last explicit save's failure, shown in the window.
    std::string save_problem;
    /// The action waiting for the chord of a new binding.
    std::optional<std::string> capture;
    std::string command_filter;
    std::string key_filter;
    std::string set_file;
    /// Why the last Save Set or Load Set failed, shown under the set-file row; empty after one
    /// that succeeded.
    std::string set_file_problem;
    // The host's lists, refreshed by the editor frame while the window is open.
    std::vector<std::string> output_devices;
    std::vector<std::string> input_devices;
    std::vector<std::string> audio_systems;
    std::vector<std::string> audio_notices;
    /// The audio system the device lists were fetched for; none: fetch them again.
    std::optional<std::string> audio_system;
    /// The Audio Cache page's entries, rebuilt by the editor frame every frame while the window
    /// is open.
    std::vector<audio_cache::CacheEntry> cache_entries;
    /// The session's undo levels, refreshed by the editor frame.
    std::optional<std::uint64_t> session_undo_levels;
    /// What the update checks of this window found; checks still running share it.
    std::shared_ptr<updates::StatusCell> update_status = std::make_shared<updates::StatusCell>();
    /// Replaces `updates::fetch_latest` (tests).
    updates::Fetch fetch;
    /// Opens a web page in the user's browser; none: `open_web_page` (tests replace it).
    std::function<void(const std::string& address)> open_link;
    bool open = false;
    PrefsPage page = PrefsPage::user_interface;

    /// The slider held down and the value it shows; the record takes it on release.
    std::optional<std::pair<std::string, double>> held_slider;
    /// A change not yet written, and the toolkit time of the last write.
    bool save_pending = false;
    double last_save_time = -std::numeric_limits<double>::infinity();

    /// Every frame, open or closed: key capture, the window, then saving and the commands of
    /// what changed, appended to `queue`.
    void show(toolkit::Area& area, const style::Palette& palette, CommandQueue& queue);
    /// The set-file row of the Shortcuts page.
    void set_menu(toolkit::Area& area);
    /// Reads the record from `path` (`Preferences::read`), keeps the path and the problem, and
    /// gives `Preferences::apply` of it.
    CommandQueue load_from(const std::filesystem::path& path);
    /// Writes the record when the window knows its file and that file was readable; otherwise
    /// keeps it in memory and succeeds.
    zandrel_vocrest_math::Result<void> store();
    /// The user's save: writes the record even over a file that could not be read, which is
    /// kept beside it as "{name}.bad" (earlier ones move on to "{name}.bad.1" and so on).
    zandrel_vocrest_math::Result<void> save_explicitly();
    /// Starts an update check with this window's fetch operation and status cell.
    void check_now() const;
    /// Writes a pending change now; false when the write failed.
    bool flush();

    PrefsWindow() = default;
    PrefsWindow(const PrefsWindow&) = default;
    PrefsWindow& operator=(const PrefsWindow&) = default;
    /// A change still waiting for its save is written when the window goes.
    ~PrefsWindow() { flush(); }
};

}  // namespace zandrel_vocrest_ui::prefs
