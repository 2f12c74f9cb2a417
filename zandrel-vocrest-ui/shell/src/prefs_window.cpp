// The Preferences window: key capture, the six pages, and what a changed record leads to.
// Sections: controls recorded for accessibility · pages · the Shortcuts page · show
#include "zandrel_vocrest_ui/prefs_window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/usage.h"

namespace zandrel_vocrest_ui::prefs {
namespace {

using toolkit::Area;
using toolkit::Rect;
using toolkit::Role;
using zandrel_vocrest_json::Value;

constexpr float window_width = 520.0f;
constexpr float row_height = 24.0f;
/// Two writes of the file are at least this far apart; the last change waits for its turn.
constexpr double save_interval_seconds = 0.5;

// Must stay in the order of the `PrefsPage` values: `body` casts the index into this table to a
// page and back.
constexpr std::string_view page_names[] = {"User Interface", "Audio Cache", "Audio", "Recording", "Shortcuts", "Updates"};

// ---- controls recorded for accessibility -------------------------------------------

/// Records the toolkit item just drawn under `name`.
void record_item(Area& area, Role role, std::string_view name, std::optional<bool> selected = std::nullopt,
                 std::optional<double> value = std::nullopt, std::string_view value_text = {}) {
    toolkit::Response r;
    r.id = area.make_id(name);
    // Takes the rectangle of the toolkit's last item, so this must run before anything else is
    // drawn; otherwise the name would be attached to the wrong place.
    r.rect = toolkit::last_item().rect;
    area.record(r, role, name, selected, value, value_text);
}

/// A row of the page: its rectangle reserved, the toolkit's cursor at its start.
void begin_row(Area& area) {
    // The area and the toolkit keep separate positions. Reserving the row moves the area on, and
    // setting the cursor makes the next toolkit item land inside that row.
    const Rect rect = area.allocate({area.rect().width(), row_height});
    toolkit::set_layout_cursor(rect.min);
}

// For controls whose visible label is drawn separately: the label still tells the control apart
// through its id.
std::string hidden_id(std::string_view label) { return "##" + std::string(label); }

void text_label(Area& area, std::string_view text, const toolkit::TextOptions& options = {}) {
    toolkit::text(text, options);
    record_item(area, Role::label, text);
}

bool button(Area& area, std::string_view text, const toolkit::ButtonOptions& options = {}) {
    const bool clicked = toolkit::button(text, options);
    record_item(area, Role::button, text);
    return clicked;
}

void checkbox(Area& area, std::string_view label, bool& value) {
    begin_row(area);
    toolkit::checkbox(label, value);
    // Recorded after the toolkit has run, so a click in this frame already shows in the recorded
    // state.
    record_item(area, Role::toggle, label, value);
}

void text_field(Area& area, std::string_view label, std::string& value, float width) {
    toolkit::text_field(hidden_id(label), value, {.width = width});
    record_item(area, Role::text_field, label, std::nullopt, std::nullopt, value);
}

/// A combo box over fixed entries; each entry sets its own text (or number).
template <typename T, typename Text>
void combo(Area& area, std::string_view label, T& value, std::string_view shown, std::span<const T> entries, Text&& text_of) {
    begin_row(area);
    const toolkit::WidthScope width(area.rect().width() * 0.6f);
    const bool opened = toolkit::begin_combo(label, shown);
    // The box itself has to be recorded before its entries are drawn, since each entry becomes the
    // last item in turn. `shown` is also used up here: `text_combo` passes a view of `value`
    // itself, which the loop below may rewrite.
    record_item(area, Role::combo_box, label, std::nullopt, std::nullopt, shown);
    if (opened) {
        for (const T& entry : entries) {
            const std::string entry_text = text_of(entry);
            if (toolkit::selectable(entry_text, entry == value)) value = entry;
            // Compares again after a possible pick, so an entry chosen in this frame is recorded
            // as selected.
            record_item(area, Role::button, entry_text, entry == value);
        }
        toolkit::end_combo();
    }
}

void text_combo(Area& area, std::string_view label, std::string& value, std::span<const std::string> entries) {
    combo<std::string>(area, label, value, value, entries, [](const std::string& s) { return s; });
}

void number_combo(Area& area, std::string_view label, std::uint32_t& value, std::span<const std::uint32_t> entries) {
    combo<std::uint32_t>(area, label, value, std::to_string(value), entries,
                         [](std::uint32_t n) { return std::to_string(n); });
}

/// The range of a page's slider; a `whole` one moves in whole numbers.
struct SliderRange {
    double min = 0.0, max = 0.0;
    bool whole = false;
};

/// A slider that shows its live value while held and gives the value to take when it is
/// released (also when typed into); none while nothing is to be taken.
std::optional<double> slider(Area& area, std::optional<std::pair<std::string, double>>& held, std::string_view label,
                             double value, const SliderRange& range) {
    const auto [min, max, whole] = range;
    begin_row(area);
    const std::string name(label);
    // `held` is shared by the sliders of a page, so the name decides whose value it is. The held
    // slider goes on from its own last value, because the caller's `value` does not change during
    // the drag.
    double shown = held && held->first == name ? held->second : value;
    // The value is written beside the slider, not under its grab; only a typed value shows inside.
    const std::string id = "##" + name;
    const float width = area.rect().width() * 0.6f;
    if (whole) {
        // Rounds and limits to a range an int can hold before the cast, since casting a double
        // outside the int range is undefined.
        int v = static_cast<int>(std::clamp(std::round(shown), -1e9, 1e9));
        toolkit::slider(id, v, {.min = static_cast<int>(min), .max = static_cast<int>(max), .format = "%d", .clamp = true,
                                .value_hidden = true, .width = width});
        shown = v;
    } else {
        toolkit::slider(id, shown, {.min = min, .max = max, .format = "%.1f", .clamp = true, .value_hidden = true,
                                    .width = width});
    }
    record_item(area, Role::slider, label, std::nullopt, shown);
    // Must be read before the text beside the slider is drawn, which becomes the last item in its
    // place.
    const bool active = toolkit::last_item().active;
    char text[48];
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.1f", shown);
    toolkit::same_line();
    const std::string beside = std::string(text) + "  " + name;
    toolkit::text(beside);
    record_item(area, Role::label, beside);
    // Keeping the value here and returning none means a drag changes no preference and so queues
    // no command per step.
    if (active) {
        held.emplace(name, shown);
        return std::nullopt;
    }
    // First frame after the release. Dragging from 0.5 to 0.8 leaves 0.8 in `held`; here it is
    // cleared and 0.8 returned once. A slider let go at its old value returns none.
    if (held && held->first == name) {
        held.reset();
        if (shown != value) return shown;
    }
    return std::nullopt;
}

std::string lower_case(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: `std::tolower` is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127. The text is handled byte by byte.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Turns both records into their full command lists and keeps the commands whose arguments differ.
// The lists are matched by position, so `apply` must give the same commands in the same order
// whatever the values are; a command present in just one case would shift the pairs.
CommandQueue changed_commands(const Preferences& before, const Preferences& after,
                              std::optional<std::uint64_t> session_undo_levels) {
    const CommandQueue old_commands = before.apply();
    CommandQueue commands = after.apply();
    CommandQueue out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].args == old_commands[i].args) continue;
        // A changed undo limit that the session already has is left out: going from 50 to 100
        // queues nothing if the session is at 100. Without a known session limit the command is
        // kept.
        if (commands[i].name == "options.set_undo_levels" && session_undo_levels &&
            commands[i].args["levels"].as_u64() == *session_undo_levels)
            continue;
        out.push_back(std::move(commands[i]));
    }
    return out;
}

// Replaces the record with what was read, remembers any problem in `unreadable`, and keeps the
// path even then so that a later explicit save knows where to write. The returned commands cover
// the whole record, not just differences, so the caller can bring the rest of the program in line
// with it.
CommandQueue PrefsWindow::load_from(const std::filesystem::path& file) {
    LoadedPreferences loaded = Preferences::read(file);
    prefs = std::move(loaded.prefs);
    unreadable = std::move(loaded.problem);
    path = file;
    return prefs.apply();
}

zandrel_vocrest_math::Result<void> PrefsWindow::store() {
    // Reports success without writing when there is no path or the file could not be read. The
    // second case keeps automatic saves from replacing a file whose contents were not understood;
    // `save_explicitly` is the way past it. Success therefore does not prove that a file was
    // written.
    if (!path || unreadable) return zandrel_vocrest_math::ok();
    return prefs.save(*path);
}

// The save behind the "Save Preferences" button, which may also replace an unreadable file.
zandrel_vocrest_math::Result<void> PrefsWindow::save_explicitly() {
    if (!path) return zandrel_vocrest_math::ok();
    auto saved = unreadable ? prefs.save_over_unreadable(*path) : prefs.save(*path);
    if (!saved) return saved;
    // Reached after a successful save or, without a problem, never needed before: clearing
    // `unreadable` lets `store` write again, and clearing `save_pending` spares a second write of
    // the same record. A failed save returns earlier and leaves both as they were.
    unreadable.reset();
    save_pending = false;
    return saved;
}

// Uses the `fetch` member when one is set and the normal fetch otherwise. The outcome goes into
// `update_status`, which the Updates page reads as it draws.
void PrefsWindow::check_now() const { updates::start_check(fetch ? fetch : updates::Fetch(updates::fetch_latest), update_status); }

// Writes a waiting change at once, without looking at the save interval; keeping the interval is
// up to `show`. Returns true when nothing was waiting, and false when the write failed.
bool PrefsWindow::flush() {
    if (!save_pending) return true;
    save_pending = false;
    return static_cast<bool>(store());
}

// ---- the Shortcuts page -------------------------------------------------------------

void PrefsWindow::set_menu(Area& area) {
    begin_row(area);
    text_label(area, "Set file");
    toolkit::same_line();
    text_field(area, "Set file", set_file, 200.0f);
    ShortcutSet& set = prefs.shortcuts;
    toolkit::same_line();
    if (button(area, "Save Set") && !set_file.empty()) {
        const std::filesystem::path file(set_file);
        // Names the set after the file, so "keys/Live.json" gives "Live". This happens before the
        // save so that the written set carries the new name.
        if (file.has_filename()) set.name = zandrel_vocrest_math::text::utf8_or_replaced(file.stem().string());
        auto saved = set.save(file);
        // The edited mark goes away only once the set is on disk. A failure's text stays in
        // `set_file_problem` and is drawn below until a later save or load replaces it.
        if (saved) set.edited = false;
        set_file_problem = saved ? std::string() : saved.error().text();
    }
    toolkit::same_line();
    if (button(area, "Load Set")) {
        auto loaded = ShortcutSet::load(set_file);
        // The set is replaced only by one that loaded, so a failed load keeps the current
        // shortcuts.
        if (loaded) set = std::move(*loaded);
        set_file_problem = loaded ? std::string() : loaded.error().text();
    }
    toolkit::same_line();
    if (button(area, "Reset to Default")) set = ShortcutSet::make_default();
    if (!set_file_problem.empty()) {
        begin_row(area);
        text_label(area, set_file_problem);
    }
}

namespace {

void shortcuts_page(Area& area, PrefsWindow& window) {
    ShortcutSet& set = window.prefs.shortcuts;
    begin_row(area);
    text_label(area, "Set: " + set.name + (set.edited ? " (edited)" : ""));
    begin_row(area);
    text_label(area, "Command");
    toolkit::same_line();
    text_field(area, "Command", window.command_filter, 140.0f);
    toolkit::same_line();
    text_label(area, "Key");
    toolkit::same_line();
    text_field(area, "Key", window.key_filter, 100.0f);

    const std::string command_filter = lower_case(window.command_filter);
    const std::string key_filter = lower_case(window.key_filter);
    static const std::vector<std::string> no_chords;
    // Removal waits until the loop is over: `chords` refers into `set.bindings`, and taking a
    // chord out while it is being walked would invalidate the iteration.
    std::optional<std::pair<std::string, std::string>> removed;
    for (const ActionRow& row : action_table()) {
        const std::string action(row.action);
        // An empty filter is found at position 0 of any text, so it hides nothing.
        if (action.find(command_filter) == std::string::npos) continue;
        const auto entry = set.bindings.find(action);
        const std::vector<std::string>& chords = entry == set.bindings.end() ? no_chords : entry->second;
        // The test for an empty filter is needed because `none_of` is true for an empty list;
        // without it, actions that have no chord would vanish from the unfiltered page.
        if (!key_filter.empty() && std::none_of(chords.begin(), chords.end(), [&](const std::string& chord) {
                return lower_case(chord).find(key_filter) != std::string::npos;
            }))
            continue;
        // "Assign" is repeated from row to row, so the action's name is added to the ids to keep
        // the buttons apart.
        const toolkit::IdScope scope(action);
        begin_row(area);
        text_label(area, std::string(row.group) + ": " + action);
        for (const std::string& chord : chords) {
            toolkit::same_line();
            text_label(area, chord);
            toolkit::same_line();
            if (button(area, "x " + chord, {.small = true})) removed.emplace(action, chord);
        }
        toolkit::same_line();
        const bool capturing = window.capture == action;
        // Stores just the action's name; `show` binds the next key press to it. Pressing "Assign"
        // on another row moves the capture there.
        if (button(area, capturing ? "Press keys..." : "Assign", {.small = true})) window.capture = action;
    }
    if (removed) set.remove(removed->first, removed->second);
    // Comes after the rows because loading or resetting replaces the whole set, including the
    // lists the loop refers to.
    window.set_menu(area);
}

// ---- pages --------------------------------------------------------------------------

void user_interface_page(Area& area, PrefsWindow& window) {
    Preferences& p = window.prefs;
    static const std::string english[] = {"english"};
    static const std::string pitch_labels[] = {"english", "german", "solfege"};
    static const std::string spellings[] = {"symbols", "names"};
    // The record stores "english" while the box shows "English", so the stored spelling stays
    // separate from the shown one.
    combo<std::string>(area, "Language", p.language, "English", english,
                       [](const std::string&) { return std::string("English"); });
    text_combo(area, "Pitch labels", p.pitch_labels, pitch_labels);
    text_combo(area, "Chord spelling", p.chord_spelling, spellings);
    // The bounds are the record's, the ones the commands take.
    const auto contrast = zandrel_vocrest_commands::prefs::range_of("contrast");
    const auto tuning = zandrel_vocrest_commands::prefs::range_of("default_tuning_hz");
    const auto undo = zandrel_vocrest_commands::prefs::range_of("undo_levels");
    if (auto v = slider(area, window.held_slider, "Contrast", p.contrast, {.min = contrast.minimum, .max = contrast.maximum}))
        p.contrast = static_cast<float>(*v);
    if (auto v = slider(area, window.held_slider, "Default tuning A4 Hz", p.default_tuning_hz,
                        {.min = tuning.minimum, .max = tuning.maximum}))
        p.default_tuning_hz = *v;
    // Caps just the number handed to the slider: a record of 5,000,000 goes in as 1,000,000 but
    // keeps its own value until the slider returns a new one.
    const double levels = static_cast<double>(std::min<std::uint64_t>(p.undo_levels, 1'000'000));
    if (auto v = slider(area, window.held_slider, "Maximum undo levels", levels,
                        {.min = undo.minimum, .max = undo.maximum, .whole = true}))
        p.undo_levels = static_cast<std::uint64_t>(*v);
    checkbox(area, "Show tooltips", p.show_tooltips);
    begin_row(area);
    text_label(area, "External Scales Folder");
    toolkit::same_line();
    text_field(area, "External Scales Folder", p.external_scales_folder, 260.0f);
}

void audio_page(Area& area, PrefsWindow& window) {
    Preferences& p = window.prefs;
    // The choice is offered from two audio systems up; with fewer there is nothing to choose. An
    // empty `audio_host` is shown as "Platform default", which is also the first entry.
    if (window.audio_systems.size() >= 2) {
        std::vector<std::string> entries{""};
        entries.insert(entries.end(), window.audio_systems.begin(), window.audio_systems.end());
        combo<std::string>(area, "Audio system", p.audio_host, p.audio_host.empty() ? "Platform default" : p.audio_host,
                           entries, [](const std::string& s) { return s.empty() ? std::string("Platform default") : s; });
    }
    // Both rows fall back to a text field when their device list is empty, so a name can still be
    // typed.
    device_choice(area, "Master output", p.audio_device, window.output_devices);
    device_choice(area, "Default input", p.input_device, window.input_devices);
    static constexpr std::uint32_t rates[] = {44100, 48000, 88200, 96000, 192000};
    static constexpr std::uint32_t sizes[] = {64, 128, 256, 512, 1024, 2048};
    number_combo(area, "Sample rate", p.sample_rate, rates);
    number_combo(area, "Buffer size", p.buffer_size, sizes);
    checkbox(area, "Ignore buffer underruns", p.ignore_buffer_underruns);
    for (const std::string& notice : window.audio_notices) {
        begin_row(area);
        text_label(area, notice, {.colour = toolkit::Colour::hex(0xffaa5aff)});
    }
}

void updates_page(Area& area, PrefsWindow& window) {
    Preferences& p = window.prefs;
    checkbox(area, "Check for updates automatically at launch", p.check_updates_at_launch);
    begin_row(area);
    text_label(area,
               "The check asks the GitHub releases of the Zandrel - Vocrest repository for the newest version. "
               "Nothing is downloaded.",
               {.wrap_width = area.rect().width()});
    begin_row(area);
    if (button(area, "Check Now")) window.check_now();
    // Read once, after the button, so that the message and the repaint test below work from the
    // same status.
    const updates::UpdateStatus status = window.update_status->get();
    begin_row(area);
    text_label(area, updates::message(status, zandrel_vocrest_math::version::number));
    // While a check runs, frames are requested one after another so that its result appears
    // without any input from the user.
    if (std::holds_alternative<updates::Checking>(status)) area.ui().repaint().now();
    area.add_space(12.0f);
    checkbox(area, "Send anonymous usage statistics", p.send_usage_statistics);
    // Reserves two rows for the wrapped text, then moves the toolkit's cursor back up by the same
    // 48 units so the text starts at the top of that space.
    area.allocate({area.rect().width(), 2.0f * row_height});
    toolkit::set_layout_cursor({area.rect().min.x, area.cursor().y - 2.0f * row_height});
    text_label(area,
               "Sends Google Analytics a random installation id, the version, the operating system, the plug-in "
               "format, the host's          name, how often each editor command is used, and how long the editor "
               "is open. Never file names, audio, notes or          anything typed.",
               {.wrap_width = area.rect().width()});
    begin_row(area);
    toolkit::text("Privacy policy", {.colour = toolkit::Colour::hex(0x73a6ffff)});
    const toolkit::LastItem link = toolkit::last_item();
    const bool clicked = link.clicked;
    if (link.hovered) toolkit::hand_cursor();
    record_item(area, Role::link, "Privacy policy");
    // Without an address a click does nothing. An `open_link` callback, when set, takes the place
    // of opening the web page directly.
    if (clicked && !privacy_policy_address().empty()) {
        const std::string address(privacy_policy_address());
        if (window.open_link) window.open_link(address);
        else open_web_page(address);
    }
}

void body(Area& area, PrefsWindow& window, const style::Palette& palette, CommandQueue& queue) {
    area.set_spacing(4.0f);
    begin_row(area);
    for (std::size_t i = 0; i < std::size(page_names); ++i) {
        if (i > 0) toolkit::same_line();
        const bool current = static_cast<std::size_t>(window.page) == i;
        const std::string name(page_names[i]);
        // A click changes the page at once, so the switch below already draws the new page in this
        // frame, while the highlight, worked out beforehand, follows in the next.
        if (toolkit::selectable(name, current, {.fit_text = true})) window.page = static_cast<PrefsPage>(i);
        record_item(area, Role::button, name, current);
    }
    begin_row(area);
    toolkit::separator();
    // Shown above whichever page is open, since changes made on any page are held back from the
    // file. A successful save resets `unreadable`, and the notice is gone from the next frame.
    if (window.unreadable) {
        begin_row(area);
        text_label(area, *window.unreadable + "; changes are kept until you save them");
        begin_row(area);
        if (button(area, "Save Preferences")) {
            auto saved = window.save_explicitly();
            window.save_problem = saved ? std::string() : saved.error().text();
        }
        if (!window.save_problem.empty()) {
            begin_row(area);
            text_label(area, window.save_problem);
        }
    }
    Preferences& p = window.prefs;
    switch (window.page) {
        case PrefsPage::user_interface: user_interface_page(area, window); break;
        case PrefsPage::audio_cache:
            // These commands go straight to the queue; changes to the record take the other route,
            // through the comparison in `show`.
            for (QueuedCommand& command : audio_cache::page(area, p.detect_after_transfer, window.cache_entries, palette))
                queue.push_back(std::move(command));
            break;
        case PrefsPage::audio: audio_page(area, window); break;
        case PrefsPage::recording: {
            static const std::string formats[] = {"wav", "aiff"};
            text_combo(area, "Recording file format", p.recording_format, formats);
            break;
        }
        case PrefsPage::shortcuts: shortcuts_page(area, window); break;
        case PrefsPage::updates: updates_page(area, window); break;
    }
}

}  // namespace

// ---- show ---------------------------------------------------------------------------

void PrefsWindow::show(Area& area, const style::Palette& palette, CommandQueue& queue) {
    // Must be copied before key capture and the pages run, because both edit `prefs` in place and
    // the comparison below is the one place where such edits are noticed.
    const Preferences before = prefs;
    // Key capture, also while the window is closed. The press is taken, so the shortcut pass
    // does not fire the action that was just bound to it.
    if (capture) {
        for (const toolkit::Event& event : area.ui().events().events()) {
            const auto* key = std::get_if<toolkit::KeyEvent>(&event);
            if (key == nullptr || !key->pressed) continue;
            // Copied because `key` points into the event list that `take_key` works on. The loop
            // also ends after this press, so the list is not walked any further.
            const toolkit::KeyEvent press = *key;
            area.ui().events().take_key(press.key, press.modifiers);
            // Escape ends the capture without binding anything, so it cannot be assigned here. The
            // press is taken in that case too.
            if (press.key != toolkit::Key::escape) prefs.shortcuts.assign(*capture, chord_text(press.modifiers, press.key));
            capture.reset();
            break;
        }
    }
    toolkit::floating_window(area, "Preferences", open, {.width = window_width}, [&](Area& inner) { body(inner, *this, palette, queue); });
    // Drops a half-finished drag when the window closes; otherwise its value would be taken when
    // the page is next drawn.
    if (!open) held_slider.reset();

    if (!(prefs == before)) {
        save_pending = true;
        if (prefs.send_usage_statistics != before.send_usage_statistics) usage::set_enabled(prefs.send_usage_statistics);
        // Commands are queued in the same frame as the change, so the program follows at once even
        // while the file write is still waiting.
        for (QueuedCommand& command : changed_commands(before, prefs, session_undo_levels)) queue.push_back(std::move(command));
    }
    // Stands outside the branch above so that a change held back in an earlier frame is still
    // written when nothing new has changed.
    if (save_pending) {
        const double now = area.ui().time();
        if (now - last_save_time >= save_interval_seconds) {
            last_save_time = now;
            flush();   // a failed write is dropped; the next change tries again
        } else {
            // Asks for a frame when the write is due: after a save at 10.0 and a change at 10.2,
            // about 300 ms later. Rounding up keeps that frame from coming too early, and without
            // the request an idle window might not draw again to write the change.
            area.ui().repaint().after(std::chrono::milliseconds(
                static_cast<std::int64_t>(std::ceil((save_interval_seconds - (now - last_save_time)) * 1000.0))));
        }
    }
}

}  // namespace zandrel_vocrest_ui::prefs
