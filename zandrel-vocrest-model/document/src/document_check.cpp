#include "zandrel_vocrest_model/document_check.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_model/document_json.h"

namespace zandrel_vocrest_model {

namespace {

// The path of the first offending field, relative to the record checked; built only on failure.
using Bad = std::optional<std::string>;

Bad bad(double value, const char* name) {
    if (std::isfinite(value)) return std::nullopt;
    return std::string(name);
}

Bad at_index(const char* list, std::size_t index, Bad inner) {
    if (!inner) return inner;
    std::string path = std::string(list) + "[" + std::to_string(index) + "]";
    if (!inner->empty()) path += "." + *inner;
    return path;
}

template <typename List, typename Check>
Bad each(const char* list, const List& items, Check check) {
    std::size_t index = 0;
    for (const auto& item : items) {
        if (Bad inner = check(item)) return at_index(list, index, std::move(inner));
        ++index;
    }
    return std::nullopt;
}

Bad check_span_beats(double start, double end) {
    if (Bad b = bad(start, "start_beat")) return b;
    return bad(end, "end_beat");
}

zandrel_vocrest_math::Result<void> to_result(const Bad& path) {
    if (path) return zandrel_vocrest_math::fail("non-finite number in " + *path);
    return {};
}

}  // namespace

zandrel_vocrest_math::Result<void> check_finite(const Analysis& a) {
    Bad path = each("events", a.events, [](const Event& e) { return bad(e.strength, "strength"); });
    if (!path && a.chords)
        path = each("chords", *a.chords, [](const ChordSpan& c) { return check_span_beats(c.start_beat, c.end_beat); });
    if (!path && a.keys)
        path = each("keys", *a.keys, [](const KeySpan& k) { return check_span_beats(k.start_beat, k.end_beat); });
    if (!path)
        if (const Beats* beats = a.beats.as_ref()) path = bad(beats->confidence, "beats.confidence");
    if (!path) {
        const AlgorithmParams& p = a.params;
        for (const auto& [value, name] : {std::pair{p.transients_pct, "params.transients_pct"},
                                          {p.formant_correction_up_pct, "params.formant_correction_up_pct"},
                                          {p.formant_correction_down_pct, "params.formant_correction_down_pct"},
                                          {p.formant_character_pct, "params.formant_character_pct"},
                                          {p.formant_center_hz, "params.formant_center_hz"},
                                          {p.preview_sibilance_pct, "params.preview_sibilance_pct"},
                                          {p.synth_volume_db, "params.synth_volume_db"}}) {
            if ((path = bad(value, name))) break;
        }
    }
    return to_result(path);
}

zandrel_vocrest_math::Result<double> require_finite(double value, std::string_view field) {
    if (std::isfinite(value)) return value;
    return zandrel_vocrest_math::fail("non-finite number in " + std::string(field));
}

namespace {

// The writer's refusal of a number, "non-finite number in {field}"; refusals of text are not
// a change's arithmetic and are left to the save that meets them.
constexpr std::string_view number_refusal = "non-finite number";

bool refuses_a_number(const zandrel_vocrest_json::TextWriter& writer) {
    return writer.failure() && writer.failure()->rfind(number_refusal, 0) == 0;
}

// The document's record as the project file stores it, less what is checked on its own: the
// notes (they live in entries of their own) and the tracks (each checked when it changed, so
// that a command's check costs what the command changed, not what the document holds).
// The tracks are set aside while the rest is copied and written, and put back whatever happens.
zandrel_vocrest_math::Result<void> check_record(Document& document) {
    struct TracksAside {
        Document& document;
        TrackList tracks;
        explicit TracksAside(Document& d) : document(d) { std::swap(tracks, document.tracks); }
        ~TracksAside() { std::swap(tracks, document.tracks); }
    };
    std::optional<Document> record;
    {
        const TracksAside aside(document);
        record.emplace(document);
    }
    for (Source& source : record->sources) source.notes = NoteList{};
    zandrel_vocrest_json::TextWriter writer;
    (void)serialize(*record, writer);
    if (refuses_a_number(writer)) return zandrel_vocrest_math::fail(*writer.failure());
    return {};
}

// The number refusal of writing the track at `index`, its field named as the whole record's
// writer names it ("tracks[2].volume_db").
std::optional<std::string> track_refusal(const Track& track, std::size_t index) {
    zandrel_vocrest_json::TextWriter writer;
    write_track(writer, track);
    if (!refuses_a_number(writer)) return std::nullopt;
    std::string text = *writer.failure();
    const std::string prefix = std::string(number_refusal) + " in ";
    if (text.rfind(prefix, 0) == 0) text.insert(prefix.size(), "tracks[" + std::to_string(index) + "].");
    return text;
}

// Changed notes checked one after another below this many; from it on, side by side.
constexpr std::size_t notes_side_by_side = 64;

// The number refusal of writing `note`, if any.
std::optional<std::string> note_refusal(const Note& note) {
    zandrel_vocrest_json::TextWriter writer;
    write_note(writer, note);
    if (refuses_a_number(writer)) return *writer.failure();
    return std::nullopt;
}

}  // namespace

zandrel_vocrest_math::Result<void> check_change_savable(Document& after, Document& before) {
    // A refusal the document held already is not the change's doing.
    if (auto record = check_record(after); !record && check_record(before)) return record;
    // Only the tracks of blocks that no longer share with `before` can have changed.
    std::optional<std::string> track_failure;
    after.tracks.each_unshared(before.tracks, [&](std::size_t i) {
        if (track_failure || (i < before.tracks.size() && after.tracks[i] == before.tracks[i])) return;
        if (auto refusal = track_refusal(after.tracks[i], i)) {
            // A track that only moved keeps the refusal it held.
            const Track* was = nullptr;
            for (const Track& old : before.tracks)
                if (old.id == after.tracks[i].id) was = &old;
            if (was == nullptr || !track_refusal(*was, i)) track_failure = std::move(*refusal);
        }
    });
    if (track_failure) return zandrel_vocrest_math::fail(std::move(*track_failure));
    for (const Source& source : after.sources) {
        const Source* old = before.source(source.id);
        if (old != nullptr && source.notes.shares_with(old->notes)) continue;
        std::vector<const Note*> changed;
        for (const Note& note : source.notes) {
            const Note* was = old != nullptr ? old->notes.find(note.id) : nullptr;
            if (was == nullptr || !(*was == note)) changed.push_back(&note);
        }
        // Each note is written on its own; many (a detection's) are written side by side on the
        // compute pool, each in the exact floating-point mode, and the first refusal in the
        // list's order is the one reported, as one after another.
        std::vector<std::optional<std::string>> refusals(changed.size());
        if (changed.size() < notes_side_by_side) {
            for (std::size_t i = 0; i < changed.size(); ++i)
                if ((refusals[i] = note_refusal(*changed[i]))) break;
        } else {
            zandrel_vocrest_math::pool::parallel_for(changed.size(), [&](std::size_t i) {
                const zandrel_vocrest_math::denormal::ExactFloats exact;
                refusals[i] = note_refusal(*changed[i]);
            });
        }
        for (std::size_t i = 0; i < changed.size(); ++i)
            if (refusals[i])
                return zandrel_vocrest_math::fail("note " + std::to_string(changed[i]->id) + ": " + *refusals[i]);
    }
    return {};
}

namespace {

/// Holds the span and the edits of every note of `notes` whose span or edits leave their
/// ranges; a list whose notes all lie inside stays shared.
void hold_notes(NoteList& notes, const std::string& prefix, std::vector<std::string>& held) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!zandrel_vocrest_json::outside_held_range(notes[i].span, "") &&
            !zandrel_vocrest_json::outside_held_range(notes[i].edits, ""))
            continue;
        Note& note = notes.mut(i);
        const std::string at = prefix + "[" + std::to_string(i) + "]";
        zandrel_vocrest_json::hold_ranges(note.span, at + ".span", held);
        zandrel_vocrest_json::hold_ranges(note.edits, at + ".edits", held);
    }
}

}  // namespace

std::vector<std::string> hold_stored_values(Document& document) {
    std::vector<std::string> held;
    for (std::size_t s = 0; s < document.sources.size(); ++s) {
        Source& source = document.sources[s];
        const std::string prefix = "sources[" + std::to_string(s) + "]";
        hold_notes(source.notes, prefix + ".notes", held);
        hold_notes(source.potential_notes, prefix + ".potential_notes", held);
        zandrel_vocrest_json::hold_ranges(source.sound, prefix + ".sound", held);
    }
    zandrel_vocrest_json::hold_ranges(document.scale, "scale", held);
    zandrel_vocrest_json::hold_ranges(document.chords, "chords", held);
    for (std::size_t t = 0; t < document.tracks.size(); ++t) {
        if (!zandrel_vocrest_json::outside_held_range(document.tracks[t], "")) continue;
        zandrel_vocrest_json::hold_ranges(document.tracks.mut(t), "tracks[" + std::to_string(t) + "]", held);
    }
    return held;
}

}  // namespace zandrel_vocrest_model
