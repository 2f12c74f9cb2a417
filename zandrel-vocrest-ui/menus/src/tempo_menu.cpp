/*
 * Builds the tempo context menu and the facts it depends on. MenuContext::make gathers the beat
 * range, the extent of the selected notes, the source, the pointer's beat and whether the
 * clipboard holds a tempo; tempo_menu then turns clicks into queued commands without looking at
 * the session again. Most commands pass through push, which adds the source when there is one.
 * Ranges are in beats, except for the extent of the notes, which is in samples.
 */
#include "zandrel_vocrest_ui/tempo_menu.h"

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/menu.h"

namespace zandrel_vocrest_ui::tempo_menu {
namespace {

using zandrel_vocrest_json::Value;
namespace numeric = zandrel_vocrest_math::numeric;

struct SmoothRow {
    const char* label;
    const char* mode;
};
constexpr SmoothRow smooth_rows[] = {{"Smooth Tempo Over Several Bars", "bars"},
                                     {"Smooth Tempo Over Several Beats", "beats"},
                                     {"Smooth Tempo Between Beats", "between"}};

// Commands that need nothing but the source, so one loop can queue them all.
struct SourceRow {
    const char* label;
    const char* command;
};
constexpr SourceRow source_rows[] = {{"Finalize Free Tempo Assignment", "tempo.finalize_free"},
                                     {"Copy Song Tempo to File", "tempo.copy_song_to_file"},
                                     {"Apply File Tempo to Project", "tempo.apply_file_to_project"}};

// Keeps an open end visible in the arguments: the key is still sent, with an empty Value in place
// of a number.
Value beat_or_null(const std::optional<double>& beat) { return beat ? Value(*beat) : Value(); }

// Items shown only while a source's file tempo is shown; they always carry the source.
void assign_items(toolkit::Ui& ui, const MenuContext& context, std::uint32_t source, CommandQueue& queue) {
    // Without a range both ends fall back to the beat the menu was opened for. A range of 8 to 16
    // gives from = 8 and to = 16; no range at beat 12 gives 12 for both.
    const double from = context.range ? context.range->start : context.position_beat;
    const double to = context.range ? context.range->end : context.position_beat;
    // An end passed as nullopt is left open. The three items below differ only in this: both ends
    // open, open towards the end, open towards the start.
    auto free = [&](std::optional<double> from_beat, std::optional<double> to_beat) {
        return Value::object({{"on", true},
                              {"source", static_cast<std::uint64_t>(source)},
                              {"from_beat", beat_or_null(from_beat)},
                              {"to_beat", beat_or_null(to_beat)}});
    };
    if (toolkit::menu_item(ui, "Free Tempo Assignment")) queue.push_back({"tempo.free", free(std::nullopt, std::nullopt)});
    if (toolkit::menu_item(ui, "Free Tempo Assignment to End")) queue.push_back({"tempo.free", free(from, std::nullopt)});
    if (toolkit::menu_item(ui, "Free Tempo Assignment from Start")) queue.push_back({"tempo.free", free(std::nullopt, to)});
    for (const SourceRow& row : source_rows)
        if (toolkit::menu_item(ui, row.label))
            queue.push_back({row.command, Value::object({{"source", static_cast<std::uint64_t>(source)}})});
}

}  // namespace

// Takes a snapshot for the menu. The range, source and beat come from the caller; the notes'
// extent and the paste state are read from the session here, so a context kept after a later edit
// would be out of date.
MenuContext MenuContext::make(const Session& session, std::optional<BeatRange> range, std::optional<std::uint32_t> source,
                              double position_beat) {
    MenuContext context;
    context.range = range;
    context.notes = selected_notes_range(session);
    context.source = source;
    context.position_beat = position_beat;
    context.can_paste = session.tempo_clipboard.has_value();
    return context;
}

// Returns the smallest span that covers the selected notes, or nullopt when none of them can be
// found. The selection's order does not affect the span, but the source is that of the first note
// found.
std::optional<NotesExtent> selected_notes_range(const Session& session) {
    const auto& document = session.document;
    std::optional<NotesExtent> extent;
    for (const std::uint64_t id : document.selection) {
        const auto found = document.find_note(id);
        // A selected id may have no note behind it; it is skipped and does not end the search.
        if (!found || found->note == nullptr) continue;
        // Spans count from the start of their source, so the source's origin is added to place
        // them on a common time line. A span of 100 to 400 with origin 1000 becomes 1100 to 1400;
        // the sum is made in integers before the conversion to double.
        const std::int64_t origin = document.source_origin(found->source);
        const double start = static_cast<double>(found->note->span.start + origin);
        const double end = static_cast<double>(found->note->span.end + origin);
        if (!extent) {
            extent = NotesExtent{start, end, found->source};
        } else {
            // Widens only: 1100 to 1400 joined with 900 to 1200 gives 900 to 1400.
            extent->start = numeric::nan_min(extent->start, start);
            extent->end = numeric::nan_max(extent->end, end);
        }
    }
    return extent;
}

void push(CommandQueue& queue, std::string name, Value args, std::optional<std::uint32_t> source) {
    // Without a source the key is left out altogether, not sent empty.
    if (args.is_object() && source) args["source"] = static_cast<std::uint64_t>(*source);
    queue.push_back({std::move(name), std::move(args)});
}

void tempo_menu(toolkit::Ui& ui, const MenuContext& context, CommandQueue& queue) {
    const auto& range = context.range;
    // Both stay empty without a range. Smoothing accepts that and remains enabled, while the
    // linear and copy items require the range.
    const Value start = range ? Value(range->start) : Value();
    const Value end = range ? Value(range->end) : Value();
    for (const SmoothRow& row : smooth_rows)
        if (toolkit::menu_item(ui, row.label))
            push(queue, "tempo.smooth", Value::object({{"mode", row.mode}, {"start_beat", start}, {"end_beat", end}}),
                 context.source);
    if (toolkit::menu_item(ui, "Create Linear Tempo Progression", {.enabled = range.has_value()}))
        push(queue, "tempo.linear", Value::object({{"start_beat", start}, {"end_beat", end}}), context.source);
    if (toolkit::menu_item(ui, "Make Tempo Constant")) push(queue, "tempo.make_constant", Value::object({}), context.source);
    if (toolkit::menu_item(ui, "Set Bar 1 to Start of File"))
        push(queue, "tempo.set_bar_one", Value::object({}), context.source);
    toolkit::menu_separator();
    if (toolkit::menu_item(ui, "Copy Tempo", {.enabled = range.has_value()}))
        push(queue, "tempo.copy", Value::object({{"start_beat", start}, {"end_beat", end}}), context.source);
    // Pastes at the start of the range if there is one, else at the menu's own beat.
    if (toolkit::menu_item(ui, "Paste Tempo", {.enabled = context.can_paste}))
        push(queue, "tempo.paste", Value::object({{"beat", range ? range->start : context.position_beat}}),
             context.source);
    // Queued directly and not through push, because this command names its sources in a list and
    // says in assign_to_file whether the menu belongs to a source.
    if (toolkit::menu_item(ui, "Detect Tempo of Selection and Merge with Current Tempo", {.enabled = context.notes.has_value()})) {
        // The dereference relies on the item being enabled only while notes holds a value.
        const NotesExtent& notes = *context.notes;
        queue.push_back({"tempo.detect", Value::object({{"sources", Value::array({static_cast<std::uint64_t>(notes.source)})},
                                                        {"merge", true},
                                                        {"start_sample", notes.start},
                                                        {"end_sample", notes.end},
                                                        {"assign_to_file", context.source.has_value()}})});
    }
    // The assignment items all send a source id, so the menu ends here without one.
    if (!context.source) return;
    toolkit::menu_separator();
    assign_items(ui, context, *context.source, queue);
}

}  // namespace zandrel_vocrest_ui::tempo_menu
