// The Edit menu: undo, redo and select all, and its sub-menus (restoring originals, random
// deviations, the macro windows, special selections, the tempo menu, chord and key analysis).
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/menus.h"

namespace zandrel_vocrest_ui::panels {
namespace {

using zandrel_vocrest_json::Value;

// A menu item whose command takes no arguments. `key` is only text for the item and binds nothing
// here, so it has to be kept in step with the real key by hand.
struct CommandRow {
    const char* label;
    const char* command;
    const char* key = nullptr;   // the default set's key, shown at the item's right end
};

constexpr CommandRow history_rows[] = {
    {"Undo", "edit.undo", "Ctrl+Z"}, {"Redo", "edit.redo", "Ctrl+Shift+Z"}, {"Select All", "selection.all", "Ctrl+A"}};

// An item of "edit.restore"; `aspect` is sent as that command's argument.
struct AspectRow {
    const char* label;
    const char* aspect;
};

// Items appear in this order. The rows differ only in `aspect`: "Discard Fades" sends {"aspect":
// "fades", "select": "selected"}.
constexpr AspectRow restore_rows[] = {
    {"Pitch", "pitch"},
    {"Pitch Centers", "pitch_centers"},
    {"Pitch Modulation", "modulation"},
    {"Pitch Drift", "drift"},
    {"Pitch Transitions", "pitch_transitions"},
    {"Formants", "formants"},
    {"Amplitude", "amplitude"},
    {"Discard Fades", "fades"},
    {"Sibilant Balance", "sibilant_balance"},
    {"Unmute All", "unmute"},
    {"Timing", "timing"},
    {"Remove Time Handles", "time_handles"},
    {"Attack Speeds", "attack_speeds"},
    {"Undo All Changes", "all"},
    {"Undo All Changes to Entire File", "all_file"},
};

// These rows leave out the key, so `key` is null and `command_rows` passes no shortcut.
constexpr CommandRow select_special_rows[] = {
    {"Restore Last Selection", "selection.restore_last"},
    {"Invert Note Selection", "selection.invert"},
    {"Select Following Notes", "selection.following"},
    {"Select Same Note", "selection.same_note"},
    {"Select Same Note in All Octaves", "selection.same_note_all_octaves"},
    {"Select Fifth in All Octaves", "selection.fifth_all_octaves"},
    {"Select Same Beat in All Bars", "selection.same_beat_all_bars"},
    {"Select Notes Between Locators", "selection.between_locators"},
    {"Rotate and Select Hidden Notes", "selection.rotate_hidden"},
};

constexpr CommandRow chord_rows[] = {{"Analyze Chords", "chords.analyze"}, {"Analyze Keys", "keys.analyze"}};

// Draws one item per row in array order, and queues the row's command when its item is chosen. The
// arguments are an empty object, so this suits only commands that need none.
void command_rows(toolkit::Ui& ui, std::span<const CommandRow> rows, CommandQueue& queue) {
    for (const CommandRow& row : rows)
        if (toolkit::menu_item(ui, row.label, {.shortcut = row.key ? std::optional<std::string_view>(row.key) : std::nullopt}))
            queue.push_back({row.command, Value::object({})});
}

}  // namespace

void restore_original_items(toolkit::Ui& ui, CommandQueue& queue) {
    for (const AspectRow& row : restore_rows)
        if (toolkit::menu_item(ui, row.label))
            queue.push_back({"edit.restore", Value::object({{"aspect", row.aspect}, {"select", "selected"}})});
}

// Six items from two loops, labelled "pitch: subtle" to "timing: drastic". The words are both
// label and argument, so rewording one for display would also change what
// "macro.random_deviations" receives.
void random_deviation_items(toolkit::Ui& ui, CommandQueue& queue) {
    for (const char* kind : {"pitch", "timing"}) {
        for (const char* amount : {"subtle", "moderate", "drastic"}) {
            if (toolkit::menu_item(ui, std::string(kind) + ": " + amount))
                queue.push_back({"macro.random_deviations", Value::object({{"amount", amount}, {"kind", kind}})});
        }
    }
}

// Queues no command. `Dialogs::open_asked` turns each request into a window, and that window
// queues the macro's command with its settings.
void macro_items(toolkit::Ui& ui, WindowRequests& windows) {
    if (toolkit::menu_item(ui, "Correct Pitch...")) windows.push(WindowRequest::correct_pitch);
    if (toolkit::menu_item(ui, "Quantize Time...")) windows.push(WindowRequest::quantize);
    if (toolkit::menu_item(ui, "Note Leveling...")) windows.push(WindowRequest::level);
}

// The rows carry whole commands, so a further selection without arguments needs just a new row in
// the table.
void select_special_items(toolkit::Ui& ui, CommandQueue& queue) { command_rows(ui, select_special_rows, queue); }

void chords_and_keys_items(toolkit::Ui& ui, CommandQueue& queue) { command_rows(ui, chord_rows, queue); }

// Only the macros go through `windows`; the other items append to `queue`. `tempo_context` is
// handed on unchanged, so the caller must have filled it for this frame.
void edit_menu(toolkit::Ui& ui, WindowRequests& windows, const tempo_menu::MenuContext& tempo_context, CommandQueue& queue) {
    command_rows(ui, history_rows, queue);
    toolkit::sub_menu(ui, "Restore Original", [&] { restore_original_items(ui, queue); });
    toolkit::sub_menu(ui, "Add Random Deviations", [&] { random_deviation_items(ui, queue); });
    toolkit::sub_menu(ui, "Macros", [&] { macro_items(ui, windows); });
    toolkit::sub_menu(ui, "Select Special", [&] { select_special_items(ui, queue); });
    toolkit::sub_menu(ui, "Tempo", [&] { tempo_menu::tempo_menu(ui, tempo_context, queue); });
    toolkit::sub_menu(ui, "Chords and Keys", [&] { chords_and_keys_items(ui, queue); });
}

}  // namespace zandrel_vocrest_ui::panels
