// edit.copy: the chosen notes of one source with their audio onto the note clipboard.
#include <algorithm>
#include <unordered_set>

#include "common/edit_args.h"
#include "zandrel_vocrest_commands/note_clipboard.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::Note;

namespace {

// Gathers ranges, beats, notes and audio first and replaces the clipboard last, so an early return
// leaves the previous clip available to `edit.paste`.
CmdResult<Value> copy(Session& session, Select args) {
    const auto& document = session.document;
    auto ids = selector::resolve_or_selected(document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("nothing selected");
    const auto first = document.find_note(ids->front());
    if (!first) return invalid_args("no note " + std::to_string(ids->front()));
    // One clip holds one source, so the first id picks it and notes of other sources are passed
    // over below.
    const std::uint32_t source_id = first->source;

    std::vector<const Note*> kept;
    for (std::uint64_t id : *ids)
        if (auto found = document.find_note(id); found && found->source == source_id) kept.push_back(found->note);
    std::int64_t start = kept.front()->span.start;
    std::int64_t end = kept.front()->span.end;
    for (const Note* note : kept) {
        start = std::min(start, note->span.start);
        end = std::max(end, note->span.end);
    }
    const std::int64_t origin = document.source_origin(source_id);
    // The zero point of the beat spans comes from the earliest analysed start, not from an edited
    // one. `paste` computes its own zero point in the same way, and the two must agree for notes
    // to land on their beats.
    const double start_beat =
        document.tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(origin, start)));
    std::vector<BeatSpan> beat_spans;
    // `paste` matches these spans to the notes of the copied source by index, so their order
    // matters. Both edges are kept, since a note's length in samples changes with the tempo.
    for (const Note* note : kept) {
        const auto span = note->edited_span();
        beat_spans.push_back(BeatSpan{
            document.tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(origin, span.start))) -
                start_beat,
            document.tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(origin, span.end))) -
                start_beat});
    }
    const auto* source = document.source(source_id);
    if (source == nullptr) return failed("no source");
    zandrel_vocrest_model::Source copied = *source;
    const std::unordered_set<std::uint64_t> named(ids->begin(), ids->end());
    auto& notes = copied.notes.edit();
    // Filters by id on a copy of the source; the `Note` pointers in `kept` still refer to the
    // document's own notes, which stay as they were.
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const Note& note) { return !named.contains(note.id); }),
                notes.end());
    auto audio = session.audio_of(source_id);
    if (!audio) return failed("no audio");

    NoteClip clip{std::move(copied), std::move(beat_spans), std::move(audio), start, end, document.sample_rate};
    {
        Clipboard& board = clipboard();
        // The session is already held by the caller when this lock is taken; taking them in the
        // opposite order elsewhere could deadlock.
        std::lock_guard lock(board.mutex);
        board.clip = std::move(clip);
    }
    json::Array listed;
    for (std::uint64_t id : *ids) listed.push_back(Value(id));
    // Leaves a description of the copy in the session: `beat` is a project beat, while `start` and
    // `end` are samples within the source.
    session.last_copied = Value::object({{"beat", start_beat},
                                         {"end", end},
                                         {"notes", Value(std::move(listed))},
                                         {"source", source_id},
                                         {"start", start}});
    return Value::object({{"copied", ids->size()}});
}

}  // namespace

CommandSpec row_copy() {
    return command<Select>({.name = "edit.copy",
                            .doc = "Copy notes (their audio and edits) to the clipboard, which every document and "
                                   "plug-in instance in this process shares.",
                            .body = copy,
                            .changes = Changes::session});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
