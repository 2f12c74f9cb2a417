/*
 * Keeps several sessions open as tabs while one of them, the live session, stays outside the list
 * in an object the caller owns. The slot of the active tab is empty and other tabs park their
 * session in theirs, so adding, switching and closing move whole sessions between the slots and
 * the live one. Queued tab actions are worked off in one pass that calls these moves and gathers
 * what changed, what was opened and what failed into an outcome. A path is opened in a session of
 * its own first, so a failed open leaves the live session as it was.
 */
#include "zandrel_vocrest_ui/projects.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_ui::projects {
namespace {

namespace registry = zandrel_vocrest_commands::registry;
using zandrel_vocrest_json::Value;

// The rate a session starts with before its path is loaded; an empty new tab takes the live
// session's rate instead.
constexpr std::uint32_t open_rate = Session::default_sample_rate;

// The command that opens a path in a session of its own.
std::string_view opening_command(std::string_view path) { return is_project_path(path) ? "file.open" : "source.import"; }

}  // namespace

// An unsaved tab is numbered by its place, so index 0 gives "Untitled 1" and the number can change
// when an earlier tab closes. A saved one shows its file name without the last extension:
// "take.v2.zandrel-vocrest" becomes "take.v2".
std::string tab_label(const Session& session, std::size_t index) {
    if (!session.project_path) return "Untitled " + std::to_string(index + 1);
    const std::filesystem::path path(*session.project_path);
    return zandrel_vocrest_math::text::utf8_or_replaced(path.stem().string());
}

bool is_project_path(std::string_view path) {
    if (zandrel_vocrest_math::text::ends_with_ignoring_case(path, ".zandrel-vocrest")) return true;
    // A project under another name is known by its content: a project is a ZIP archive, which no
    // audio file is. Only a regular file is read (a pipe or a device would block or never end).
    std::error_code error;
    // The overload with an error code makes a missing or unreadable path answer false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) return false;
    std::ifstream in{std::string(path), std::ios::binary};
    char head[4] = {};
    // A file shorter than four bytes fails the read, so it counts as no project and the compare
    // never runs.
    return in.read(head, sizeof head) && std::memcmp(head, "PK\x03\x04", sizeof head) == 0;
}

// With path "a.wav", the error "cannot read a.wav" stays as it is, while "no space" becomes
// "a.wav: no space".
std::string failure_text(std::string_view path, std::string_view error) {
    // Most errors of a file already name it.
    if (!path.empty() && error.find(path) != std::string_view::npos) return std::string(error);
    return std::string(path) + ": " + std::string(error);
}

// Tells whether a session can be replaced without losing anything. The redo stack counts too: an
// edit that was undone leaves the document empty but can still be brought back.
bool untouched(const Session& session) {
    return !session.project_path && !session.modified && session.document.sources.empty() &&
           session.document.tracks.empty() && session.undo_stack.empty() && session.redo_stack.empty();
}

std::variant<Session, Failure> open_session(const std::string& path) {
    Session session = Session::make(open_rate);
    const std::string_view name = opening_command(path);
    auto result = registry::execute(session, name, Value::object({{"path", path}}));
    // The partly filled session is dropped here; the failure carries the name of the command that
    // ran, so the caller can tell an open from an import.
    if (!result) return Failure{std::string(name), std::move(result).error()};
    return session;
}

std::vector<std::pair<std::string, bool>> Projects::labels(const Session& live) const {
    std::vector<std::pair<std::string, bool>> out;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // The active tab's slot is empty because its session is the live one, so its label must be
        // read from there.
        const Session& session = i == active || !tabs[i] ? live : *tabs[i];
        out.emplace_back(tab_label(session, i), session.modified);
    }
    return out;
}

// The live session is parked in the slot it belongs to before the fresh one overwrites it; the new
// slot at the end stays empty because its session is now live.
void Projects::add(Session& live, Session fresh) {
    tabs[active] = std::move(live);
    live = std::move(fresh);
    tabs.emplace_back();
    active = tabs.size() - 1;
    ++live_tab;
}

void Projects::add_or_replace(Session& live, Session fresh) {
    if (untouched(live)) {
        live = std::move(fresh);
        return;
    }
    add(live, std::move(fresh));
}

// Returns false, with nothing moved, for the tab that is already live, an index past the end or an
// empty slot.
bool Projects::switch_to(Session& live, std::size_t index) {
    if (index == active || index >= tabs.size() || !tabs[index]) return false;
    Session taken = std::move(*tabs[index]);
    // Moving out of an optional leaves it engaged, so the reset is what makes the slot empty, as
    // the active one has to be.
    tabs[index].reset();
    tabs[active] = std::move(live);
    live = std::move(taken);
    active = index;
    ++live_tab;
    return true;
}

bool Projects::close(Session& live, std::size_t index) {
    if (index >= tabs.size()) return false;
    // Read before the live session is replaced, so that an empty successor keeps the same rate.
    const std::uint32_t rate = live.document.sample_rate;
    // The list never shrinks to nothing: closing the last tab puts an empty session in its place.
    if (tabs.size() == 1) {
        live = Session::make(rate);
        tabs[0].reset();
        active = 0;
        ++live_tab;
        return true;
    }
    if (index == active) {
        ++live_tab;
        // The tab to the right takes over, or the one to the left when the last is closed. At
        // least two tabs exist here, so index - 1 cannot wrap.
        const std::size_t neighbour = index + 1 < tabs.size() ? index + 1 : index - 1;
        if (tabs[neighbour]) {
            live = std::move(*tabs[neighbour]);
        } else {
            live = Session::make(rate);
        }
        tabs[neighbour].reset();
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
        // Erasing moves later tabs down by one. Closing tab 1 of 0 to 2 picks neighbour 2, which
        // ends up at 1; closing tab 2 picks neighbour 1, which stays at 1.
        active = neighbour > index ? neighbour - 1 : neighbour;
        return true;
    }
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // The live session is unaffected; only its index follows the shift.
    if (active > index) --active;
    return true;
}

Outcome Projects::run_actions(Session& live) {
    Outcome outcome;
    while (!actions.empty()) {
        // The batch is taken out before it runs because an action may push to the queue, which
        // would invalidate iterators into it. The outer loop then picks up what was pushed.
        const std::vector<TabAction> taken = std::exchange(actions, {});
        for (const TabAction& action : taken) {
            switch (action.kind) {
                case TabKind::new_tab:
                    add(live, Session::make(live.document.sample_rate));
                    outcome.changed = outcome.apply_preferences = true;
                    break;
                case TabKind::open: {
                    auto opened = open_session(action.path);
                    if (auto* error = std::get_if<Failure>(&opened)) {
                        outcome.error = *error;
                        outcome.open_failures.emplace_back(action.path, error->error.text());
                        break;
                    }
                    add_or_replace(live, std::move(std::get<Session>(opened)));
                    outcome.opened.push_back(action.path);
                    outcome.changed = true;
                    break;
                }
                case TabKind::switch_to:
                    if (switch_to(live, action.index)) outcome.changed = true;
                    break;
                // Turned into a close by index, which runs in the next batch and so shares the
                // check for unsaved changes below.
                case TabKind::close: actions.push_back({TabKind::close_at, {}, active}); break;
                case TabKind::close_at: {
                    const bool in_range = action.index < tabs.size();
                    const Session* session =
                        !in_range ? nullptr : action.index == active ? &live : tabs[action.index] ? &*tabs[action.index] : nullptr;
                    // A modified tab is not closed but brought to the front and marked for
                    // confirmation; the switch comes first, so active already names that tab.
                    if (session != nullptr && session->modified) {
                        if (switch_to(live, action.index)) outcome.changed = true;
                        confirm = active;
                    } else if (close(live, action.index)) {
                        outcome.changed = true;
                    }
                    break;
                }
                // Closes without looking at the modified flag, unlike close_at.
                case TabKind::discard:
                    if (close(live, action.index)) outcome.changed = true;
                    break;
                case TabKind::save: {
                    if (switch_to(live, action.index)) outcome.changed = true;
                    if (!live.project_path) {
                        // Without a path there is nowhere to save to, so the tab stays open and
                        // the outcome asks for a save under a new name.
                        outcome.save_as = true;
                        break;
                    }
                    auto saved = registry::execute(live, "file.save", Value::object({}));
                    if (!saved) {
                        outcome.error = Failure{"file.save", std::move(saved).error()};
                    } else if (close(live, active)) {
                        outcome.changed = true;
                    }
                    break;
                }
            }
        }
    }
    return outcome;
}

}  // namespace zandrel_vocrest_ui::projects
