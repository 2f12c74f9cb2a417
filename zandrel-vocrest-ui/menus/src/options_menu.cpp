// The Options menu: the note editor's display options, the project options that change how
// editing behaves, the plug-in and ARA items, the scale windows, and its sub-menus (rulers,
// the tempo editor, pitch background, pitch grid, time grid).
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/menus.h"

namespace zandrel_vocrest_ui::panels {
namespace {

using zandrel_vocrest_json::Value;

// One on/off setting of the view. The member pointer supplies the tick and the name goes into the
// command, so both must refer to the same setting; otherwise the tick would show one option while
// a click changed another.
struct OptionRow {
    const char* label;
    bool ViewState::*option;
    const char* name;
};

constexpr OptionRow display_rows[] = {
    {"Show Pitch Curve", &ViewState::show_pitch_curve, "show_pitch_curve"},
    {"Show Note Separations", &ViewState::show_separations, "show_separations"},
    {"Show Note Tails", &ViewState::show_tails, "show_tails"},
    {"Show Sibilants", &ViewState::show_sibilants, "show_sibilants"},
    {"Show Fades", &ViewState::show_fades, "show_fades"},
    {"Show Blob Info", &ViewState::show_blob_info, "show_blob_info"},
    {"Show Intended Notes", &ViewState::show_intended_notes, "show_intended_notes"},
    {"Highlight Notes During Playback", &ViewState::highlight_playback, "highlight_playback"},
    {"Highlight Track Affiliation", &ViewState::highlight_track_affiliation, "highlight_track_affiliation"},
};

constexpr OptionRow window_rows[] = {
    {"Show Info Pane", &ViewState::show_info_pane, "show_info_pane"},
    {"Show Sound Editor", &ViewState::show_sound_editor, "show_sound_editor"},
    {"Auto Scroll", &ViewState::auto_scroll, "auto_scroll"},
    {"Show Keys", &ViewState::show_keys, "show_keys"},
    {"Show Chords", &ViewState::show_chords, "show_chords"},
};

constexpr OptionRow host_selection_rows[] = {
    {"Follow Selection in DAW", &ViewState::follow_host_selection, "follow_host_selection"},
    {"Zoom to Selection in DAW", &ViewState::zoom_to_host_selection, "zoom_to_host_selection"},
};

constexpr OptionRow ruler_rows[] = {
    {"Scale Ruler", &ViewState::show_scale_ruler, "show_scale_ruler"},
    {"Mode Ruler", &ViewState::show_mode_ruler, "show_mode_ruler"},
    {"Tuning Ruler", &ViewState::show_tuning_ruler, "show_tuning_ruler"},
    {"Ratio Ruler", &ViewState::show_ratio_ruler, "show_ratio_ruler"},
    {"Reference Pitch Ruler", &ViewState::show_reference_ruler, "show_reference_ruler"},
};

// A label with the string that stands for it in a command. For the pitch background the same
// string is also compared with the view to place the tick.
struct ValueRow {
    const char* label;
    const char* value;
};

constexpr ValueRow background_rows[] = {{"Keyboard", "keyboard"},       {"Key", "key"},
                                        {"Chord", "chord"},             {"Chord Scale", "chord_scale"},
                                        {"Pitch Lines", "pitch_lines"}};

constexpr ValueRow snap_rows[] = {
    {"No Snap", "none"}, {"Chromatic Snap", "chromatic"}, {"Key Snap", "key"}, {"Chord Snap", "chord"}};

// Each string is both the text of the item and the argument sent, so rewording a label here would
// change the command too.
constexpr const char* time_grids[] = {"off", "bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T", "auto"};

// Couples an item with the display mode that travels in the window request, not in a command.
struct ModeRow {
    const char* label;
    TempoDisplay mode;
};

constexpr ModeRow tempo_mode_rows[] = {{"Edit Tempo", TempoDisplay::project}, {"Assign Tempo", TempoDisplay::assignment}};

// Draws a checkbox for each row in table order. The member pointer is applied to the view passed
// in, so a new option needs only a new row.
void toggles(toolkit::Ui& ui, std::span<const OptionRow> rows, const ViewState& view, CommandQueue& queue) {
    for (const OptionRow& row : rows) view_toggle(ui, row.label, row.name, view.*row.option, queue);
}

// For settings that have a command of their own and are not set through view.set_option. The
// command carries the wanted state, not a request to flip: a ticked item sends on = false.
void switch_item(toolkit::Ui& ui, const char* label, bool on, const char* command, CommandQueue& queue,
                 bool enabled = true) {
    if (toolkit::menu_check(ui, label, on, {.enabled = enabled})) queue.push_back({command, Value::object({{"on", !on}})});
}

// Builds the arguments that view.set_option takes. The value may be a string, as for the pitch
// background, or a bool, as for the tempo editor.
Value option(const char* name, Value value) { return Value::object({{"name", name}, {"value", std::move(value)}}); }

}  // namespace

void rulers_items(toolkit::Ui& ui, const ViewState& view, CommandQueue& queue) { toggles(ui, ruler_rows, view, queue); }

// The rows act as a choice of one: a click sends that row's own value, so clicking the ticked row
// sends the same value again and does not clear it.
void pitch_background_items(toolkit::Ui& ui, const ViewState& view, CommandQueue& queue) {
    for (const ValueRow& row : background_rows)
        if (toolkit::menu_check(ui, row.label, view.pitch_background == row.value))
            queue.push_back({"view.set_option", option("pitch_background", row.value)});
}

// These are plain items without a tick, so the menu does not show which snap is in force.
void pitch_grid_items(toolkit::Ui& ui, CommandQueue& queue) {
    for (const ValueRow& row : snap_rows)
        if (toolkit::menu_item(ui, row.label)) queue.push_back({"scale.set_snap", Value::object({{"mode", row.value}})});
}

void time_grid_items(toolkit::Ui& ui, CommandQueue& queue) {
    for (const char* grid : time_grids)
        if (toolkit::menu_item(ui, grid)) queue.push_back({"view.set_time_grid", Value::object({{"grid", grid}})});
}

// Showing the editor takes two messages from one click: the window request says which mode to
// display and the command turns the editor on. Hiding sends only the command and leaves the mode
// as it was.
void tempo_editor_menu(toolkit::Ui& ui, WindowRequests& windows, bool tempo_editor_shown, CommandQueue& queue) {
    toolkit::sub_menu(ui, "Show Tempo Editor", [&] {
        for (const ModeRow& row : tempo_mode_rows) {
            if (toolkit::menu_item(ui, row.label)) {
                windows.push(WindowRequest::tempo_display, static_cast<std::uint32_t>(row.mode));
                queue.push_back({"view.set_option", option("show_tempo_editor", true)});
            }
        }
        // Greyed out while the editor is hidden, whereas the two mode items stay enabled so that
        // the mode can be changed while it is shown.
        if (toolkit::menu_item(ui, "Hide Tempo Editor", {.enabled = tempo_editor_shown}))
            queue.push_back({"view.set_option", option("show_tempo_editor", false)});
    });
}

// Draws from the session and writes nothing to it: each click ends as a command in the queue or a
// request in windows. Rows drawn later in the same frame therefore still show the state from
// before the click.
void options_menu(toolkit::Ui& ui, const Session& session, Host& host, WindowRequests& windows, CommandQueue& queue) {
    const ViewState& view = session.view;
    const auto& document = session.document;
    toggles(ui, display_rows, view, queue);
    // Spreading needs two tracks to tell apart, so with none or one the item is greyed out but
    // keeps its tick.
    if (toolkit::menu_check(ui, "Spread Unison Tracks", view.spread_unison, {.enabled = document.tracks.size() >= 2}))
        queue.push_back({"view.set_option", option("spread_unison", !view.spread_unison)});
    view_toggle(ui, "Show Clip Borders", "show_clip_borders", view.show_clip_borders, queue);
    // This setting and the replace ranges live in the document's preferences, and assignment mode
    // in the document itself, which is why they go through switch_item and not the view toggles.
    switch_item(ui, "Monitor When Editing Blobs", document.prefs.monitor_when_editing, "options.set_monitor", queue);
    toolkit::menu_separator();
    toggles(ui, window_rows, view, queue);
    toolkit::menu_separator();
    switch_item(ui, "Note Assignment Mode", document.assignment_mode, "options.set_assignment_mode", queue);
    // Items that make sense only inside a host program; standing alone, the menu goes straight on
    // to the Scale Editor.
    if (host.is_plugin()) {
        toolkit::menu_separator();
        if (toolkit::menu_item(ui, "List All Plugin Instances")) {
            windows.push(WindowRequest::instances);
            // The menu is closed explicitly once the window has been requested.
            toolkit::close_menu();
        }
        switch_item(ui, "Show Replace Ranges", document.prefs.show_replace_ranges, "options.set_replace_ranges", queue);
        // Nested in the plug-in branch, so the clip mode and the DAW selection items need both
        // conditions.
        if (host.is_ara()) {
            // Two ticks over one bool: exactly one of them is set, and a click sends that row's
            // fixed value. Clicking Clip Mode sends true even if clip mode is already on.
            for (const auto& [label, clip] : {std::pair{"Track Mode", false}, std::pair{"Clip Mode", true}})
                if (toolkit::menu_check(ui, label, view.clip_mode == clip))
                    queue.push_back({"view.set_option", option("clip_mode", clip)});
            toggles(ui, host_selection_rows, view, queue);
        }
    }
    if (toolkit::menu_item(ui, "Scale Editor")) windows.push(WindowRequest::scale_editor);
    toolkit::sub_menu(ui, "Rulers", [&] { rulers_items(ui, view, queue); });
    tempo_editor_menu(ui, windows, view.show_tempo_editor, queue);
    toolkit::sub_menu(ui, "Pitch Background", [&] { pitch_background_items(ui, view, queue); });
    toolkit::sub_menu(ui, "Pitch Grid", [&] { pitch_grid_items(ui, queue); });
    toolkit::sub_menu(ui, "Time Grid", [&] { time_grid_items(ui, queue); });
    if (toolkit::menu_item(ui, "Scale Window...")) windows.push(WindowRequest::scale_window);
}

}  // namespace zandrel_vocrest_ui::panels
