// The note clipboard: copy the selected notes of one source with their audio, paste them into
// any document of the process as a new source on a track.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "bodies.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;

// The function-local static is built on the first call, with thread-safe initialisation guaranteed
// by C++11, and later calls return the same object. The reference stays valid until static
// destruction at process exit, but `clip` may be touched only while `mutex` is held.
Clipboard& clipboard() {
    static Clipboard board;
    return board;
}

// Builds the whole clip in local variables and stores it as the last step that touches the board.
// Every failure returns before that, so a copy that fails leaves the earlier clip in place for
// `paste`.
CmdResult<Value> copy(Session& session, Select args) {
    const auto& document = session.document;
    auto ids = selector::resolve_or_selected(document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("nothing selected");
    // The first id decides which source is copied. Ids that belong to other sources are left out
    // of `kept`, because a clip carries one source and one audio buffer.
    const auto first = document.find_note(ids->front());
    if (!first) return invalid_args("no note " + std::to_string(ids->front()));
    const std::uint32_t source_id = first->source;

    std::vector<const Note*> kept;
    for (std::uint64_t id : *ids)
        if (auto found = document.find_note(id); found && found->source == source_id) kept.push_back(found->note);
    // `kept` holds at least the note of the first id, which was just found, so `front()` has an
    // element. The range uses analysed spans, not edited ones: notes at 1000 to 3000 and 2500 to
    // 5000 give 1000 to 5000.
    std::int64_t start = kept.front()->span.start;
    std::int64_t end = kept.front()->span.end;
    for (const Note* note : kept) {
        start = std::min(start, note->span.start);
        end = std::max(end, note->span.end);
    }
    const std::int64_t origin = document.source_origin(source_id);
    // Note spans count samples within the source, while the tempo map works on project samples, so
    // the origin is added before each conversion.
    const double start_beat =
        document.tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(origin, start)));
    std::vector<BeatSpan> beat_spans;
    // Edited spans are stored as beats counted from `start_beat`, which makes them independent of
    // the tempo. With beat 0 at sample 0, 48000 Hz and a steady 120 BPM, a beat is 24000 samples;
    // a copy starting at 48000 with a note edited to 72000 to 96000 stores 1.0 to 2.0. A note
    // edited to begin before the analysed start gets a negative value.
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
    // The erase works on the copied source, so the document keeps its notes. Ids from other
    // sources in `named` match nothing here.
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const Note& note) { return !named.contains(note.id); }),
                notes.end());
    auto audio = session.audio_of(source_id);
    if (!audio) return failed("no audio");

    NoteClip clip{std::move(copied), std::move(beat_spans), std::move(audio), start, end, document.sample_rate};
    {
        Clipboard& board = clipboard();
        // The inner scope releases the mutex before the JSON below is built, so other sessions
        // wait only for the move.
        std::lock_guard lock(board.mutex);
        board.clip = std::move(clip);
    }
    json::Array listed;
    for (std::uint64_t id : *ids) listed.push_back(Value(id));
    session.last_copied = Value::object({{"beat", start_beat},
                                         {"end", end},
                                         {"notes", Value(std::move(listed))},
                                         {"source", source_id},
                                         {"start", start}});
    return Value::object({{"copied", ids->size()}});
}

namespace {

std::int64_t nearest_sample(double x) { return numeric::round_to<std::int64_t>(x); }

}  // namespace

// Works in two stages: first the clip is added as a new source with its own ids, then, with Auto
// Stretch on, the note edges are moved to the beats recorded by `copy`.
CmdResult<Value> paste(Session& session, Paste args) {
    std::optional<NoteClip> taken;
    {
        Clipboard& board = clipboard();
        std::lock_guard lock(board.mutex);
        // Copies the clip instead of moving it out, so the same notes can be pasted again. The
        // rest of the work uses this local copy without the lock.
        taken = board.clip;
    }
    if (!taken) return failed("nothing copied");
    NoteClip& clip = *taken;
    auto& document = session.document;
    // Spans and deltas are whole sample counts with no resampling here, so both rates must be
    // equal. The test comes before the first change to the document.
    if (clip.sample_rate != document.sample_rate)
        return failed("the notes were copied at " + std::to_string(clip.sample_rate) + " Hz and this project runs at " +
                      std::to_string(document.sample_rate) + " Hz");

    zandrel_vocrest_model::Source source = std::move(clip.source);
    source.id = document.take_source_id();
    // Potential notes are numbered from the same counter after the notes, so no id repeats
    // in the document however often the clip is pasted.
    for (Note& note : source.notes.edit()) note.id = document.take_note_id();
    for (Note& note : source.potential_notes.edit()) note.id = document.take_note_id();
    const std::uint32_t source_id = source.id;
    const std::string name = source.name;
    document.sources.push_back(std::move(source));
    // The audio is filed under the new source id and shares the buffer held by the clip.
    session.audio[source_id] = clip.audio;
    const std::uint32_t track = util::place_clip(
        document, args.track, name,
        zandrel_vocrest_model::Clip{source_id, args.position, clip.start,
                                    zandrel_vocrest_model::subtract_positions(clip.end, clip.start)});

    bool followed = false;
    if (session.transport.auto_stretch) {
        auto* pasted = document.source(source_id);
        auto& notes = pasted->notes.edit();
        const auto& tempo = document.tempo;
        const std::int64_t m = document.source_origin(source_id);
        std::int64_t c = clip.start;
        if (!notes.empty()) {
            c = notes.front().span.start;
            for (const Note& note : notes) c = std::min(c, note.span.start);
        }
        // The pasted counterpart of `start_beat`: the project beat on which the earliest analysed
        // note start now falls. Stored beat spans are added to it.
        const double b0 = tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(c, m)));
        const std::size_t pairs = std::min(notes.size(), clip.beat_spans.size());
        // Say a note was copied as beats 1.0 to 2.0 at 120 BPM and 48000 Hz, and is pasted at a
        // steady 100 BPM, where a beat is 28800 samples. With `b0` 8 and `m` 200000, the targets
        // are 259200 and 288000 in the project, or 59200 and 88000 in the source. Its edges stood
        // at 54400 and 78400, so the deltas grow by 4800 and 9600.
        for (std::size_t k = 0; k < pairs; ++k) {
            const BeatSpan& beats = clip.beat_spans[k];
            const std::int64_t ts =
                zandrel_vocrest_model::subtract_positions(nearest_sample(tempo.beat_to_sample(beats.start + b0)), m);
            const std::int64_t te =
                zandrel_vocrest_model::subtract_positions(nearest_sample(tempo.beat_to_sample(beats.end + b0)), m);
            Note& note = notes[k];
            const auto edited = note.edited_span();
            if (edited.start == ts && edited.end == te) continue;
            note.edits.time.start_delta = zandrel_vocrest_model::add_positions(
                note.edits.time.start_delta, zandrel_vocrest_model::subtract_positions(ts, edited.start));
            note.edits.time.end_delta = zandrel_vocrest_model::add_positions(
                note.edits.time.end_delta, zandrel_vocrest_model::subtract_positions(te, edited.end));
            ++note.revision;
            followed = true;
        }
        const std::int64_t min_length = static_cast<std::int64_t>(pasted->sample_rate / 1000);
        // Runs forward so that each correction reaches the following note: a start pushed later
        // can make that note too short, and the next turn of the loop then lengthens it.
        for (std::size_t k = 0; k < notes.size(); ++k) {
            Note& note = notes[k];
            auto edited = note.edited_span();
            if (edited.length() < min_length) {
                note.edits.time.end_delta = note.span.start + min_length + note.edits.time.start_delta - note.span.end;
                edited = note.edited_span();
            }
            if (k + 1 < notes.size()) {
                Note& next = notes[k + 1];
                if (next.edited_span().start < edited.end) next.edits.time.start_delta = edited.end - next.span.start;
            }
        }
    }
    return Value::object({{"followed_tempo", followed}, {"source", source_id}, {"track", track}});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
