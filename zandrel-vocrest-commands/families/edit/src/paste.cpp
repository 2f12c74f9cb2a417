// edit.paste: the clipboard's notes as a new source on a track, following the tempo with Auto Stretch.
#include <algorithm>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/note_clipboard.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace {

// `position` is in project samples and must be given, as the record below marks it required.
// `track` may be left out, in which case the empty optional is handed on to `place_clip`.
struct Paste {
    std::optional<std::uint32_t> track;
    std::int64_t position = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_edit

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::Paste> {
    using T = zandrel_vocrest_commands::cmd_edit::Paste;
    static constexpr std::string_view name = "Paste";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("track", &T::track),
                                              field("position", &T::position)
                                                  .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
                                                  .required());
};

namespace zandrel_vocrest_commands::cmd_edit {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;

namespace {

// Beat conversions yield fractions of a sample; rounding to whole samples lets `paste` compare
// targets with existing edges exactly.
std::int64_t nearest_sample(double x) { return numeric::round_to<std::int64_t>(x); }

CmdResult<Value> paste(Session& session, Paste args) {
    std::optional<NoteClip> taken;
    {
        Clipboard& board = clipboard();
        std::lock_guard lock(board.mutex);
        // The copy is made under the lock and the lock ends with this scope, so a copy made
        // meanwhile in another session cannot change the clip halfway through this paste.
        taken = board.clip;
    }
    if (!taken) return failed("nothing copied");
    NoteClip& clip = *taken;
    auto& document = session.document;
    if (clip.sample_rate != document.sample_rate)
        return failed("the notes were copied at " + std::to_string(clip.sample_rate) + " Hz and this project runs at " +
                      std::to_string(document.sample_rate) + " Hz");

    // Moves from the local copy, not from the board. Only `clip.source` is given up; the audio,
    // range and beat spans are still read below.
    zandrel_vocrest_model::Source source = std::move(clip.source);
    source.id = document.take_source_id();
    // Potential notes are numbered from the same counter after the notes, so no id repeats
    // in the document however often the clip is pasted.
    for (Note& note : source.notes.edit()) note.id = document.take_note_id();
    for (Note& note : source.potential_notes.edit()) note.id = document.take_note_id();
    const std::uint32_t source_id = source.id;
    const std::string name = source.name;
    document.sources.push_back(std::move(source));
    session.audio[source_id] = clip.audio;
    // The placed clip covers just the range of the copied notes, although the source keeps its
    // whole audio. A range of 1000 to 5000 starts at 1000 and has length 4000.
    const std::uint32_t track = util::place_clip(
        document, args.track, name,
        zandrel_vocrest_model::Clip{source_id, args.position, clip.start,
                                    zandrel_vocrest_model::subtract_positions(clip.end, clip.start)});

    bool followed = false;
    if (session.transport.auto_stretch) {
        // Looked up by id after the source was appended, because `push_back` can move the elements
        // of a vector and the local `source` has been moved from.
        auto* pasted = document.source(source_id);
        auto& notes = pasted->notes.edit();
        const auto& tempo = document.tempo;
        const std::int64_t m = document.source_origin(source_id);
        std::int64_t c = clip.start;
        if (!notes.empty()) {
            // Takes the earliest start by searching all notes; `clip.start` serves only when the
            // source has no notes.
            c = notes.front().span.start;
            for (const Note& note : notes) c = std::min(c, note.span.start);
        }
        const double b0 = tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(c, m)));
        // Taking the smaller count keeps `k` within both lists.
        const std::size_t pairs = std::min(notes.size(), clip.beat_spans.size());
        for (std::size_t k = 0; k < pairs; ++k) {
            const BeatSpan& beats = clip.beat_spans[k];
            const std::int64_t ts =
                zandrel_vocrest_model::subtract_positions(nearest_sample(tempo.beat_to_sample(beats.start + b0)), m);
            const std::int64_t te =
                zandrel_vocrest_model::subtract_positions(nearest_sample(tempo.beat_to_sample(beats.end + b0)), m);
            Note& note = notes[k];
            const auto edited = note.edited_span();
            // A note whose edges already match keeps its revision, and if no note moves, as when
            // the tempo is the same, `followed_tempo` is reported as false.
            if (edited.start == ts && edited.end == te) continue;
            // Adds the distance still to go to the existing delta, so timing edits made before the
            // copy are included and not overwritten.
            note.edits.time.start_delta = zandrel_vocrest_model::add_positions(
                note.edits.time.start_delta, zandrel_vocrest_model::subtract_positions(ts, edited.start));
            note.edits.time.end_delta = zandrel_vocrest_model::add_positions(
                note.edits.time.end_delta, zandrel_vocrest_model::subtract_positions(te, edited.end));
            ++note.revision;
            followed = true;
        }
        // One millisecond in whole samples, rounded down: 48000 Hz gives 48 and 44100 Hz gives 44.
        const std::int64_t min_length = static_cast<std::int64_t>(pasted->sample_rate / 1000);
        for (std::size_t k = 0; k < notes.size(); ++k) {
            Note& note = notes[k];
            auto edited = note.edited_span();
            if (edited.length() < min_length) {
                // Solves for the end delta that puts the edited end `min_length` after the edited
                // start. With a span of 2000 to 2500, a start delta of 100 and a minimum of 44, it
                // gives -356, so the edited span is 2100 to 2144.
                note.edits.time.end_delta = note.span.start + min_length + note.edits.time.start_delta - note.span.end;
                edited = note.edited_span();
            }
            if (k + 1 < notes.size()) {
                Note& next = notes[k + 1];
                // Only an overlap is closed, by moving the next start to this end; gaps between
                // notes remain. With this end at 2144, a next start of 2120 becomes 2144.
                if (next.edited_span().start < edited.end) next.edits.time.start_delta = edited.end - next.span.start;
            }
        }
    }
    return Value::object({{"followed_tempo", followed}, {"source", source_id}, {"track", track}});
}

}  // namespace

// Asks for an undo snapshot, since the body adds a source, its notes and a clip to the document.
CommandSpec row_paste() {
    return command<Paste>({.name = "edit.paste",
                           .doc = "Paste copied notes, from this or another document or instance, as a new source on "
                                  "a track at a project position; with Auto Stretch on, the notes keep their beat "
                                  "positions under this project's tempo.",
                           .body = paste, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
