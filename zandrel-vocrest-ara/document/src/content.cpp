/*
 * Answers the host's questions about detected notes, processing algorithms and whether a
 * modification leaves the sound unchanged. Host references are first resolved to a session source
 * id under the graph lock, which is released before the session lock is taken to read notes or
 * settings. Notes are copied into a reader the host owns until it destroys it, so later edits do
 * not alter a reader already handed out. Sources and modifications report notes in source time,
 * regions in playback time.
 */
#include <cmath>
#include <limits>

#include "functions.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_model/algorithm.h"

namespace zandrel_vocrest_ara {

namespace {

using namespace abi;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;

/// A content reader: the notes, built once.
struct NoteReader {
    std::vector<ContentNote> notes;
};

// Where a region lies in its modification and in playback, in seconds, copied out so it can be
// used after the graph lock is released.
struct Mapping {
    double start_in_modification = 0.0;
    double start_in_playback = 0.0;
    std::uint32_t source = 0;
    double duration_in_playback = 0.0;
};

// Reads graph fields, so the callers hold the graph lock. While a source is analysed again its
// phase is not done, and its notes count as unavailable until the run finishes.
bool analysed(const AudioSourceObj& source) { return source.session_source && source.task->phase() == Phase::done; }

std::optional<std::uint32_t> analysed_source(DocumentController& c, Ref source) {
    std::lock_guard lock(c.graph_lock);
    const AudioSourceObj* found = c.graph.source(source);
    if (found == nullptr || !analysed(*found)) return std::nullopt;
    return found->session_source;
}

std::optional<std::uint32_t> modification_source(DocumentController& c, Ref modification) {
    std::lock_guard lock(c.graph_lock);
    const ModificationObj* found = c.graph.modification(modification);
    if (found == nullptr || !analysed(*found->source)) return std::nullopt;
    return found->source->session_source;
}

std::optional<Mapping> region_mapping(DocumentController& c, Ref region) {
    std::lock_guard lock(c.graph_lock);
    const RegionObj* found = c.graph.region(region);
    if (found == nullptr || !analysed(*found->modification->source)) return std::nullopt;
    return Mapping{found->start_in_modification, found->start_in_playback, *found->modification->source->session_source,
                   found->duration_in_playback};
}

// Returns a shared pointer, so the task stays alive after the graph lock is dropped even if the
// source is removed.
std::shared_ptr<SourceTask> task_of(DocumentController& c, Ref source) {
    std::lock_guard lock(c.graph_lock);
    const AudioSourceObj* found = c.graph.source(source);
    return found != nullptr ? found->task : nullptr;
}

// Builds the host's notes from the edited state of the session's source. An id the document no
// longer knows gives an empty list, since the source may go between the graph lookup and this
// lock.
std::vector<ContentNote> source_notes(DocumentController& c, std::uint32_t id) {
    std::vector<ContentNote> out;
    auto session = c.doc->session.lock();
    const auto& document = session->document;
    const auto* source = document.source(id);
    if (source == nullptr) return out;
    const double rate = static_cast<double>(source->sample_rate);
    const double reference = document.reference_pitch;
    for (const auto& note : source->notes.view()) {
        // The user's choice wins over the detected kind: a note activated by hand is reported
        // whatever its kind, one deactivated by hand is left out, and without a choice only active
        // notes pass.
        const auto& activated = note.edits.assignment.activated;
        if (activated && !*activated) continue;
        if (!activated && note.kind != zandrel_vocrest_model::NoteKind::active) continue;
        if (note.edits.muted) continue;
        const auto span = note.edited_span();
        // Cents to fractional semitones: a centre of 6900 with an offset of 40 gives 69.4. The
        // frequency keeps the extra 40 cents, while pitchNumber rounds to 69.
        const double m = (static_cast<double>(note.analysed.centre_cents) + note.edits.pitch_offset_cents) / 100.0;
        ContentNote event{};
        event.frequency = static_cast<float>(zandrel_vocrest_math::units::midi_to_hz(m, reference));
        // A NaN pitch has no nearest note number, so 0 is reported.
        event.pitchNumber = std::isnan(m) ? 0 : numeric::round_to<std::int32_t>(m);
        event.volume = numeric::nan_min(note.analysed.energy, 1.0f);
        // Samples to seconds at the source's own rate: a start of 24000 at 48000 Hz becomes 0.5.
        event.startPosition = static_cast<double>(span.start) / rate;
        event.attackDuration = 0.0;
        event.noteDuration = static_cast<double>(span.end - span.start) / rate;
        event.signalDuration = event.noteDuration;
        out.push_back(event);
    }
    return out;
}

// Both ends are exclusive: a note from 1.0 to 2.0 s does not overlap a range starting at 2.0, but
// does overlap one starting at 1.9. Notes that cross an edge are kept whole, not trimmed.
bool overlaps(const ContentNote& note, double start, double duration) {
    return note.startPosition < start + duration && start < note.startPosition + note.noteDuration;
}

// A null range keeps all notes.
void filter(std::vector<ContentNote>& notes, const ContentTimeRange* range) {
    if (range == nullptr) return;
    std::erase_if(notes, [&](const ContentNote& n) { return !overlaps(n, range->start, range->duration); });
}

// Ownership passes to the host with the returned pointer; reader_destroy is the matching delete.
Ref reader_of(std::vector<ContentNote> notes) { return new NoteReader{std::move(notes)}; }

// The reader of an analysed session source's notes in source time; null when not analysed.
Ref reader_for(DocumentController& c, std::optional<std::uint32_t> id, const ContentTimeRange* range) {
    // Null means not analysed. An analysed source without notes in the range still gets a reader,
    // one that counts zero events.
    if (!id) return nullptr;
    auto notes = source_notes(c, *id);
    filter(notes, range);
    return reader_of(std::move(notes));
}

}  // namespace

namespace content_fns {

Bool source_content_available(DocumentControllerRef ref, Ref source, ContentType type) noexcept {
    return guarded<Bool>(kFalse, [&] {
        return type == kContentTypeNotes && analysed_source(*controller_of(ref), source) ? kTrue : kFalse;
    });
}

// The grade follows availability, so it is detected exactly when the notes can be read, and
// initial for other content types.
ContentGrade source_grade(DocumentControllerRef ref, Ref source, ContentType type) noexcept {
    return source_content_available(ref, source, type) ? kContentGradeDetected : kContentGradeInitial;
}

Bool analysis_incomplete(DocumentControllerRef ref, Ref source, ContentType type) noexcept {
    return guarded<Bool>(kFalse, [&] {
        if (type != kContentTypeNotes) return kFalse;
        const auto task = task_of(*controller_of(ref), source);
        return task && analysis::incomplete(*task) ? kTrue : kFalse;
    });
}

// Only records the wish on the task; no analysis starts here. The mark makes analysis::incomplete
// report an idle or cancelled task as unfinished. A null type list, or one without notes, is
// ignored.
void request_analysis(DocumentControllerRef ref, Ref source, Size count, const ContentType* types) noexcept {
    guarded([&] {
        bool notes = false;
        for (Size i = 0; types != nullptr && i < count; ++i) notes = notes || types[i] == kContentTypeNotes;
        if (!notes) return;
        if (const auto task = task_of(*controller_of(ref), source)) task->requested.store(true);
        trace("request_audio_source_content_analysis");
    });
}

Ref source_reader(DocumentControllerRef ref, Ref source, ContentType type, const ContentTimeRange* range) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        return type == kContentTypeNotes ? reader_for(c, analysed_source(c, source), range) : nullptr;
    });
}

Bool mod_available(DocumentControllerRef ref, Ref modification, ContentType type) noexcept {
    return guarded<Bool>(kFalse, [&] {
        return type == kContentTypeNotes && modification_source(*controller_of(ref), modification) ? kTrue : kFalse;
    });
}

ContentGrade mod_grade(DocumentControllerRef ref, Ref modification, ContentType type) noexcept {
    return mod_available(ref, modification, type) ? kContentGradeDetected : kContentGradeInitial;
}

// Modifications hold no notes of their own here: all modifications of one source return that
// source's notes.
Ref mod_reader(DocumentControllerRef ref, Ref modification, ContentType type, const ContentTimeRange* range) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        return type == kContentTypeNotes ? reader_for(c, modification_source(c, modification), range) : nullptr;
    });
}

Bool region_available(DocumentControllerRef ref, Ref region, ContentType type) noexcept {
    return guarded<Bool>(kFalse, [&] {
        return type == kContentTypeNotes && region_mapping(*controller_of(ref), region) ? kTrue : kFalse;
    });
}

ContentGrade region_grade(DocumentControllerRef ref, Ref region, ContentType type) noexcept {
    return region_available(ref, region, type) ? kContentGradeDetected : kContentGradeInitial;
}

Ref region_reader(DocumentControllerRef ref, Ref region, ContentType type, const ContentTimeRange* range) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        if (type != kContentTypeNotes) return nullptr;
        const auto mapping = region_mapping(c, region);
        if (!mapping) return nullptr;
        auto notes = source_notes(c, mapping->source);
        // Moves notes from modification time to playback time. A region at 10 s that starts 2 s
        // into its modification shifts by 8, so a note at 3 s is reported at 11 s.
        const double shift = mapping->start_in_playback - mapping->start_in_modification;
        for (auto& n : notes) n.startPosition += shift;
        // Cuts to the region first, then to the host's range. Both come after the shift because
        // both are in playback time.
        std::erase_if(notes, [&](const ContentNote& n) {
            return !overlaps(n, mapping->start_in_playback, mapping->duration_in_playback);
        });
        filter(notes, range);
        return reader_of(std::move(notes));
    });
}

Int32 reader_count(DocumentControllerRef, Ref reader) noexcept {
    if (reader == nullptr) return 0;
    return numeric::saturating_int_cast<Int32>(static_cast<NoteReader*>(reader)->notes.size());
}

// The pointer leads into the reader's own vector, which is not changed after it is built, so it
// stays valid until reader_destroy. An index outside the list gives null.
const void* reader_data(DocumentControllerRef, Ref reader, Int32 index) noexcept {
    if (reader == nullptr || index < 0) return nullptr;
    const auto& notes = static_cast<NoteReader*>(reader)->notes;
    return static_cast<std::size_t>(index) < notes.size() ? &notes[static_cast<std::size_t>(index)] : nullptr;
}

void reader_destroy(DocumentControllerRef, Ref reader) noexcept { delete static_cast<NoteReader*>(reader); }

// Regions report no sound outside their bounds.
void head_tail(DocumentControllerRef, Ref, TimeDuration* head, TimeDuration* tail) noexcept {
    if (head != nullptr) *head = 0.0;
    if (tail != nullptr) *tail = 0.0;
}

// Must agree with the bounds in alg_props and alg_request, the cases in alg_for_source and the
// length of the chosen table.
Int32 alg_count(DocumentControllerRef) noexcept { return 4; }

const ProcessingAlgorithmProperties* alg_props(DocumentControllerRef, Int32 index) noexcept {
    return index >= 0 && index < 4 ? &algorithms()[index] : nullptr;
}

// The inverse of the chosen table in alg_request: the two must keep the same order, or the host
// would show another algorithm than the one it asked for. Index 0 is melodic and also the answer
// for an unknown or not yet analysed source.
Int32 alg_for_source(DocumentControllerRef ref, Ref source) noexcept {
    return guarded<Int32>(0, [&]() -> Int32 {
        DocumentController& c = *controller_of(ref);
        std::optional<std::uint32_t> id;
        {
            std::lock_guard lock(c.graph_lock);
            if (const AudioSourceObj* found = c.graph.source(source)) id = found->session_source;
        }
        if (!id) return 0;
        auto session = c.doc->session.lock();
        const auto* found = session->document.source(*id);
        if (found == nullptr) return 0;
        switch (found->algorithm) {
            case Algorithm::universal: return 3;
            case Algorithm::percussive: return 1;
            case Algorithm::percussive_pitched: return 2;
            default: return 0;
        }
    });
}

// Has the worker detect the notes again with another algorithm. Needs a source the session already
// holds; an index outside 0 to 3 is ignored.
void alg_request(DocumentControllerRef ref, Ref source, Int32 index) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        std::optional<std::uint32_t> id;
        std::shared_ptr<SourceTask> task;
        {
            std::lock_guard lock(c.graph_lock);
            if (const AudioSourceObj* found = c.graph.source(source)) {
                id = found->session_source;
                task = found->task;
            }
        }
        if (!id || index < 0 || index > 3) return;
        static constexpr Algorithm chosen[4] = {Algorithm::melodic, Algorithm::percussive, Algorithm::percussive_pitched,
                                                Algorithm::universal};
        // A request during a running analysis is dropped, not deferred.
        if (running_phase(task->phase())) return;
        // Marked before sending, so this write cannot overwrite a phase the worker sets once it
        // has the job.
        task->set_phase(Phase::queued);
        (void)c.doc->worker.send(RedetectJob{task, *id, static_cast<std::uint8_t>(chosen[index])});
    });
}

// True as long as neither a note edit nor the source's sound settings alter anything. An unknown
// modification or a source without a session entry has no edits to apply, so it counts as
// preserving.
Bool preserving(DocumentControllerRef ref, Ref modification) noexcept {
    return guarded<Bool>(kTrue, [&]() -> Bool {
        DocumentController& c = *controller_of(ref);
        std::optional<std::uint32_t> id;
        {
            std::lock_guard lock(c.graph_lock);
            const ModificationObj* found = c.graph.modification(modification);
            if (found == nullptr) return kTrue;
            id = found->source->session_source;
        }
        if (!id) return kTrue;
        auto session = c.doc->session.lock();
        const auto* source = session->document.source(*id);
        if (source == nullptr) return kTrue;
        for (const auto& note : source->notes.view())
            if (!note.edits.is_identity()) return kFalse;
        return source->sound.is_identity() ? kTrue : kFalse;
    });
}

}  // namespace content_fns

}  // namespace zandrel_vocrest_ara
