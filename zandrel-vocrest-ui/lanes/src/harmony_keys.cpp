// The strips' context menus, the key and chord entry window and the keyboard shortcuts of the
// focused strip.
#include <algorithm>
#include <string>

#include "lane_colours.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"
#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/harmony_strips.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::harmony_keys {
namespace {

using harmony_strips::family;
using harmony_strips::key_label;
using harmony_strips::set_command;
using toolkit::Key;
using toolkit::KeyEvent;
using toolkit::Modifiers;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::KeyMode;

// Turns menu choices, typed text and key presses on the key and chord strips into queued commands,
// leaving the document itself untouched. What lasts between frames (focus, selection, open entry,
// menu target) lives in the shared Strips, and a selection holds row indices, which are also
// indices into the document's chords or keys. The strips' drawing code calls the menu and then the
// shortcuts. A shortcut or a double click fills the strips' entry, and the entry window takes it
// from there until it is committed or cancelled.
constexpr const char* titles[] = {"Chord Track", "Key Track"};

/// A modifier chord of the shortcut table.
struct Chord {
    // Set, it is met by any one of the three command-like modifiers; clear, none of them may be
    // held.
    bool command = false;
    bool shift = false;
};

/// Whether a press matches: every listed modifier held, Shift and Alt beyond them allowed,
/// Command and Control only when Command is listed.
bool matches(const KeyEvent& event, Key key, Chord chord) {
    if (!event.pressed || event.key != key) return false;
    const Modifiers& m = event.modifiers;
    // The three flags are folded into one, so the same table entry serves Command on a Mac and
    // Control elsewhere.
    const bool command = m.command || m.ctrl || m.mac_cmd;
    if (chord.command != command) return false;
    // Extra Shift is let through, so {true, false} also matches Command+Shift. Callers must
    // therefore take the Shift variant of a key before the plain one.
    return !chord.shift || m.shift;
}

/// The frame's key presses, taken once and handed back (those not taken) at the end.
class Presses {
public:
    explicit Presses(toolkit::FrameEvents& events) : events_(events), keys_(events.take()) {}
    // Runs when the shortcuts return, after their loop over the text events, so nothing is pushed
    // into the event list while it is being walked.
    ~Presses() {
        for (KeyEvent& event : keys_) events_.push(event);
    }
    // A copy would hand the same presses back twice.
    Presses(const Presses&) = delete;
    Presses& operator=(const Presses&) = delete;

    /// Takes every matching press; true when there was one.
    bool take(Key key, Chord chord) {
        const auto before = keys_.size();
        // Removes all matches at once, so two presses of a key within one frame act as a single
        // step.
        std::erase_if(keys_, [&](const KeyEvent& e) { return matches(e, key, chord); });
        return keys_.size() != before;
    }

private:
    toolkit::FrameEvents& events_;
    std::vector<KeyEvent> keys_;
};

// The alternatives are offered when the menu was opened on a chord; analysis, view options and
// export are there for empty strip space too. Nothing is applied here except the audition flag,
// which belongs to the strips; the rest is queued.
void chord_menu(Strips& strips, toolkit::Ui& ui, std::optional<std::size_t> index, const Row* row,
                const Session& session, WindowRequests& windows, CommandQueue& queue) {
    const auto& v = session.view;
    const zandrel_vocrest_model::ChordDisplay display{v.chord_slash, v.chord_expanded, v.chord_less_thirds};
    // The index is checked against the chords themselves before it is used to read them, not just
    // against the rows.
    if (row && index && *index < session.document.chords.size()) {
        const auto& alternatives = session.document.chords[*index].alternatives;
        for (std::size_t k = 0; k < alternatives.size(); ++k) {
            // Gives each alternative its own id, as two of them may carry the same label under the
            // current display options.
            const toolkit::IdScope scope(static_cast<int>(k));
            if (toolkit::menu_item(ui, alternatives[k].label(display)))
                queue.push_back({"chords.use_alternative", Value::object({{"index", static_cast<std::uint64_t>(*index)},
                                                                          {"alternative", static_cast<std::uint64_t>(k)}})});
        }
        toolkit::menu_separator();
    }
    if (toolkit::menu_item(ui, "Analyze Chords")) queue.push_back({"chords.analyze", Value::object({})});
    toolkit::menu_separator();
    struct Option {
        const char* label;
        const char* name;
        bool value;
    };
    // The value shown is the session's, and its opposite is queued, so the tick changes once the
    // command has been applied.
    for (const Option& o : {Option{"Slash Chords", "chord_slash", v.chord_slash},
                            Option{"Expanded Chords", "chord_expanded", v.chord_expanded},
                            Option{"Less Thirds", "chord_less_thirds", v.chord_less_thirds}})
        if (toolkit::menu_toggle(ui, o.label, o.value, {.keep_open = true}))   // a view toggle leaves the menu open
            queue.push_back({"view.set_option", Value::object({{"name", o.name}, {"value", !o.value}})});
    if (toolkit::menu_toggle(ui, "Audition Chords", strips.audition, {.keep_open = true})) strips.audition = !strips.audition;
    if (toolkit::menu_item(ui, "Export Lead Sheet...")) windows.push(WindowRequest::lead_sheet_export);
}

// Offers the keys related to the one clicked, each replacing it over the row's own beats. The
// replacement goes out as label text, in the same form that typing into the entry window gives.
void key_menu(Strips& strips, toolkit::Ui& ui, const Row* row, const zandrel_vocrest_model::KeySpan* key,
              CommandQueue& queue) {
    if (row && key) {
        if (const auto ring = zandrel_vocrest_commands::harmony_tracks::key_ring(key->tonic, key->mode))
            for (const auto& [tonic, mode] : *ring) {
                // Leaves out the key that is already set. The tonic is reduced first, as ring
                // entries are compared as pitch classes: a stored 14 matches 2.
                if (tonic == key->tonic % 12 && mode == key->mode) continue;
                const std::string label = key_label(tonic, mode);
                if (toolkit::menu_item(ui, label))
                    queue.push_back(set_command(StripKind::keys, label, row->start_beat, row->end_beat));
            }
        // Builds the text that key_label gives for the open mode, keeping the tonic and replacing
        // the mode.
        if (toolkit::menu_item(ui, "Open Scale"))
            queue.push_back(set_command(StripKind::keys,
                                        std::string(scale_rulers::note_name(key->tonic % 12)) + " open",
                                        row->start_beat, row->end_beat));
        toolkit::menu_separator();
    }
    if (toolkit::menu_toggle(ui, "Church Modes", strips.church_modes, {.keep_open = true})) strips.church_modes = !strips.church_modes;
    if (toolkit::menu_item(ui, "Analyze Key"))
        queue.push_back({"keys.analyze", Value::object({{"church_modes", strips.church_modes}})});
}

}  // namespace

// The target was stored when the menu opened and is used on later frames, so it is checked again
// each time: with 3 rows left, a target of 3 gives no row, and the items that need one are not
// drawn.
void menu(Strips& strips, toolkit::Ui& ui, StripKind kind, std::optional<std::uint64_t> target,
          const std::vector<Row>& rows, const Session& session, WindowRequests& windows, CommandQueue& queue) {
    const Row* row = target && *target < rows.size() ? &rows[*target] : nullptr;
    const std::optional<std::size_t> index = row ? std::optional<std::size_t>(*target) : std::nullopt;
    if (kind == StripKind::chords) {
        chord_menu(strips, ui, index, row, session, windows, queue);
    } else {
        // Rows are built one per key in document order, so the row's index finds its key.
        const auto& keys = session.document.keys;
        key_menu(strips, ui, row, row && *index < keys.size() ? &keys[*index] : nullptr, queue);
    }
    // The row test must come first, as the label is read through the pointer. The span is named by
    // its beats rather than by its index.
    if (row && toolkit::menu_item(ui, "Delete " + row->label))
        queue.push_back({std::string(family(kind)) + ".delete",
                         Value::object({{"start_beat", row->start_beat}, {"end_beat", row->end_beat}})});
}

// Takes the entry out of the strips, draws it, and puts it back at the end unless it was committed
// or cancelled. Returning early is thus what closes the window.
void entry_window(Strips& strips, toolkit::Area& area, CommandQueue& queue) {
    if (!strips.entry) return;
    harmony_strips::StripEntry entry = std::move(*strips.entry);
    strips.entry.reset();
    // Used when the entry's strip is not among those drawn, for example because it has been
    // hidden; otherwise the window hangs below its strip.
    toolkit::Vec2 corner{60.0f, 60.0f};
    for (const auto& [kind, rect] : strips.strip_rects)
        if (kind == entry.kind) {
            corner = {rect.min.x + 60.0f, rect.max.y};
            break;
        }
    toolkit::place_next_window(corner);
    // The titles are indexed by the strip kind, so their order must follow the enumeration: chords
    // first, then keys.
    const std::string title = std::string(titles[static_cast<int>(entry.kind)]) + " entry";
    const char* label = entry.kind == StripKind::keys ? "Key" : "Chord symbol";
    bool open = true, commit = false, cancel = false;
    auto& ui = area.ui();
    // Taken before the window is drawn, so the text field does not get the key.
    if (ui.events().take_key(Key::escape)) cancel = true;
    toolkit::floating_window(area, title, open, {.width = 280.0f}, [&](toolkit::Area& body) {
        const auto palette = style::current(ui);
        widgets::label(body, label, style::text_style(style::TextStyle::body), palette.text);
        const toolkit::Rect field = body.allocate({240.0f, 22.0f});
        if (toolkit::text_field(std::string("##") + label, entry.text,
                                {.at = field.min, .width = field.width(), .take_focus = entry.focus, .enter_returns = true}))
            commit = true;
        // Focus is asked for on the first frame alone; asking again on each frame would pull it
        // back from the buttons.
        entry.focus = false;
        toolkit::Response r;
        r.id = body.make_id(label);
        r.rect = field;
        body.record(r, toolkit::Role::text_field, label, std::nullopt, std::nullopt, entry.text);
        toolkit::Area row = body.child(body.allocate({240.0f, 24.0f}), toolkit::Layout::left_to_right, "buttons");
        if (widgets::pill_key(row, "OK", "OK", {.height = 22.0f}, palette).clicked) commit = true;
        if (widgets::pill_key(row, "Cancel", "Cancel", {.height = 22.0f}, palette).clicked) cancel = true;
    });
    if (!open) cancel = true;
    // Commit is tested before cancel and wins if both happen in one frame. Text that is blank
    // after trimming queues nothing but still closes the window.
    if (commit) {
        const std::string text(zandrel_vocrest_math::text::trim_white_space(entry.text));
        if (!text.empty()) queue.push_back(set_command(entry.kind, text, entry.start_beat, entry.end_beat));
        return;
    }
    if (cancel) return;
    // Neither committed nor cancelled: keep the edited text for the next frame.
    strips.entry = std::move(entry);
}

// Moves from the last selected index, not from the highest one. With 5 rows and {2} selected, a
// step right gives {3}, or {2, 3} when extending. With nothing selected, a step right starts at
// the first row and a step left at the last.
void step_selection(std::vector<std::uint64_t>& selection, std::size_t count, int direction, bool extend) {
    if (count == 0) return;
    std::uint64_t target = 0;
    if (!selection.empty()) {
        const std::uint64_t last = selection.back();
        if (direction > 0)
            target = std::min<std::uint64_t>(last + 1, count - 1);
        else
            target = last == 0 ? 0 : std::min<std::uint64_t>(last - 1, count - 1);
    } else {
        target = direction > 0 ? 0 : count - 1;
    }
    if (!extend) selection.clear();
    // While extending, the target may already be selected; it is not added twice.
    if (std::find(selection.begin(), selection.end(), target) == selection.end()) selection.push_back(target);
}

// Keys get one command each and ignore the diatonic flag; chords go together in one command that
// carries all the indices.
void transpose(StripKind kind, const std::vector<std::uint64_t>& selection, std::int32_t steps, bool diatonic,
               CommandQueue& queue) {
    if (selection.empty()) return;
    if (kind == StripKind::keys) {
        for (const std::uint64_t index : selection)
            queue.push_back({"keys.transpose", Value::object({{"index", index}, {"semitones", steps}})});
        return;
    }
    zandrel_vocrest_json::Array indices;
    for (const std::uint64_t index : selection) indices.push_back(Value(index));
    queue.push_back({"chords.transpose",
                     Value::object({{"indices", Value(std::move(indices))}, {"steps", steps}, {"diatonic", diatonic}})});
}

// Does nothing while an entry is open or a widget wants the keyboard, so typing in a text field
// does not transpose or delete. The rows are read once at the start; commands queued here do not
// change them during the call.
void shortcuts(Strips& strips, toolkit::Ui& ui, const Session& session, CommandQueue& queue) {
    if (!strips.focus || strips.entry || ui.wants_keyboard()) return;
    const StripKind kind = *strips.focus;
    const std::vector<Row> rows = harmony_strips::rows_of(session, kind);
    auto& selection = strips.selected(kind);
    Presses presses(ui.events());
    if (presses.take(Key::a, {true, false})) {
        selection.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) selection.push_back(i);
    }
    // Command+Shift comes before plain Command further down, which would match these presses too
    // and make the step diatonic.
    if (presses.take(Key::up, {true, true})) transpose(kind, selection, 1, false, queue);
    if (presses.take(Key::down, {true, true})) transpose(kind, selection, -1, false, queue);
    struct Step {
        Key key;
        bool shift;
        int direction;
    };
    // The Shift steps stand first for the same reason: a plain Right taken first would replace the
    // selection instead of extending it.
    for (const Step s : {Step{Key::right, true, 1}, Step{Key::left, true, -1}, Step{Key::right, false, 1},
                         Step{Key::left, false, -1}})
        if (presses.take(s.key, {false, s.shift})) {
            step_selection(selection, rows.size(), s.direction, s.shift);
            harmony_strips::audition_last_selected(strips, kind, session);
        }
    if (presses.take(Key::up, {true, false})) transpose(kind, selection, 1, true, queue);
    if (presses.take(Key::down, {true, false})) transpose(kind, selection, -1, true, queue);
    for (const auto& [key, direction] : {std::pair{Key::up, 1}, std::pair{Key::down, -1}}) {
        if (!presses.take(key, {false, false})) continue;
        if (kind == StripKind::keys) {
            for (const std::uint64_t index : selection)
                queue.push_back({"keys.step_alternative", Value::object({{"index", index}, {"direction", direction}})});
            continue;
        }
        const auto& chords = session.document.chords;
        for (const std::uint64_t index : selection) {
            if (index >= chords.size() || chords[index].alternatives.empty()) continue;
            // Up picks the first alternative and Down the last: of 4 alternatives, 0 or 3. Chords
            // that have none were skipped above, so the subtraction cannot wrap.
            const std::uint64_t alternative = direction > 0 ? 0 : chords[index].alternatives.size() - 1;
            queue.push_back({"chords.use_alternative", Value::object({{"index", index}, {"alternative", alternative}})});
        }
    }
    // The single bar is deliberate: both sides run, so both keys are taken even when pressed in
    // the same frame. A double bar would leave Backspace in the list.
    if (presses.take(Key::delete_, {false, false}) | presses.take(Key::backspace, {false, false})) {
        for (const std::uint64_t index : selection)
            if (index < rows.size())
                queue.push_back({std::string(family(kind)) + ".delete",
                                 Value::object({{"start_beat", rows[index].start_beat}, {"end_beat", rows[index].end_beat}})});
        // The indices would point at other rows once the deletions are applied.
        selection.clear();
    }
    for (const auto& event : ui.events().events()) {
        const auto* typed = std::get_if<toolkit::TextEvent>(&event);
        if (typed == nullptr) continue;
        // Control bytes and DEL are refused, while bytes from 0x80 up pass, so letters outside
        // ASCII can start an entry.
        const bool plain = !typed->text.empty() && std::none_of(typed->text.begin(), typed->text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 32 || u == 127;
        });
        // C1 control characters are U+0080 to U+009F: 0xC2 followed by 0x80 to 0x9F.
        bool c1 = false;
        // Writing the bound as i + 1 keeps an empty text from wrapping the unsigned size. U+0085
        // (C2 85) is refused, while U+00A9 (C2 A9) passes.
        for (std::size_t i = 0; i + 1 < typed->text.size(); ++i)
            if (static_cast<unsigned char>(typed->text[i]) == 0xC2 && static_cast<unsigned char>(typed->text[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(typed->text[i + 1]) <= 0x9F)
                c1 = true;
        if (plain && !c1 && !selection.empty() && selection.front() < rows.size()) {
            const Row& row = rows[selection.front()];
            // The typed text replaces the row's old text as the start of the entry, over the span
            // of the first selected row. The final true asks for keyboard focus.
            strips.entry = harmony_strips::StripEntry{typed->text, row.start_beat, row.end_beat, kind, true};
        }
        // The first text event of the frame settles it, whether or not it opened an entry.
        break;
    }
}

}  // namespace zandrel_vocrest_ui::harmony_keys
