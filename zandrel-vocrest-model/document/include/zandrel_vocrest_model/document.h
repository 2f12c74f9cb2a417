// The whole edited project: tracks, sources with their notes, the musical context, the scale,
// per-project preferences, selection, locators, mode switches and the id counters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_model/macros.h"
#include "zandrel_vocrest_model/prefs.h"
#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_model/time_signature.h"
#include "zandrel_vocrest_model/track.h"
#include "zandrel_vocrest_model/track_list.h"

namespace zandrel_vocrest_model {

/// Maps ids to positions in a list. A lookup hit is checked against the list itself; a miss
/// first maps the elements added at the end since the map was made (a list that only grew
/// costs what it grew by), then falls back to a scan that rebuilds the map, so the index is
/// never wrong, only slower, after the list changed behind it. Copies start empty. Lookups may
/// run on several threads.
class IdIndex {
public:
    IdIndex() = default;
    IdIndex(const IdIndex&) {}
    IdIndex& operator=(const IdIndex&) { reset(); return *this; }
    IdIndex(IdIndex&&) noexcept {}
    IdIndex& operator=(IdIndex&&) noexcept { reset(); return *this; }

    /// Position of the first element of `list` whose `id` member equals `id`.
    template <typename List>
    std::optional<std::size_t> find(const List& list, std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        auto hit = [&]() -> std::optional<std::size_t> {
            const auto found = positions_.find(id);
            if (found != positions_.end() && found->second < list.size() && list[found->second].id == id)
                return found->second;
            return std::nullopt;
        };
        if (const auto position = hit()) return position;
        // Every hit is checked, so mapping from a length the list has since fallen below is safe.
        if (const std::size_t from = std::min(mapped_, list.size()); from < list.size()) {
            for (std::size_t j = from; j < list.size(); ++j) positions_.emplace(list[j].id, j);   // first wins
            mapped_ = list.size();
            if (const auto position = hit()) return position;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].id != id) continue;
            positions_.clear();
            for (std::size_t j = list.size(); j-- > 0;) positions_[list[j].id] = j;   // first wins
            mapped_ = list.size();
            return i;
        }
        return std::nullopt;
    }

    friend bool operator==(const IdIndex&, const IdIndex&) { return true; }

private:
    void reset() {
        std::lock_guard lock(mutex_);
        positions_.clear();
        mapped_ = 0;
    }
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::uint32_t, std::size_t> positions_;
    mutable std::size_t mapped_ = 0;   // the list's length when its elements were last mapped
};

/// A note found in a document, with the id of the source that holds it.
struct NoteRef {
    std::uint32_t source = 0;
    const Note* note = nullptr;
};

/// The whole edited project.
///
/// A document has no lock: its owner (the session, behind its owner's mutex) serialises
/// access. Copies move freely between threads, and copying is cheap: tracks (block by block),
/// note lists and analyses are shared with the original until one side changes them (undo
/// snapshots are whole copies). Ids are handed out by the `next_*` counters and expected to be unique; the lookups
/// return the first match and never fail.
struct Document {
    std::uint32_t schema_version = 2;
    std::uint32_t rules = 6;
    /// Set by `make` or the project reader; 0 (no rate) only in a document still being built.
    std::uint32_t sample_rate = 0;
    TrackList tracks;
    std::vector<Source> sources;
    TempoMap tempo;
    TimeSignatureMap time_signatures;
    std::vector<ChordSpan> chords;
    std::vector<KeySpan> keys;
    HostContext host_context;
    Scale scale;
    double reference_pitch = 440.0;
    ReferenceSource reference_source = ReferenceSource::concert;
    DocumentPrefs prefs;
    std::vector<std::uint64_t> selection;
    std::vector<std::uint64_t> last_selection;
    std::optional<SampleSpan> locators;   // the cycle range, project samples
    bool assignment_mode = false;
    bool compare = false;
    AppliedMacros applied_macros;
    std::uint64_t next_note_id = 1;
    std::uint32_t next_source_id = 1;
    std::uint32_t next_track_id = 1;

    /// A new empty project: schema 2, rules 7, a 120 BPM tempo map, 4/4 at bar 0, the
    /// chromatic scale at 440 Hz, the default preferences with "offset" pitch naming, ids from 1.
    static Document make(std::uint32_t sample_rate);

    /// Hands out the next id: the counter's value, after which the counter is raised by one.
    std::uint64_t take_note_id() { return next_note_id++; }
    std::uint32_t take_source_id() { return next_source_id++; }
    std::uint32_t take_track_id() { return next_track_id++; }

    /// The first source with this id, or nullptr. The non-const form serves for change.
    const Source* source(std::uint32_t id) const;
    Source* source(std::uint32_t id);
    Source* source_mut(std::uint32_t id) { return source(id); }
    /// The first track with this id, or nullptr.
    const Track* track(std::uint32_t id) const;
    /// The same track for change: its block of the track list is made private (`TrackList::mut`).
    Track* track_mut(std::uint32_t id);
    /// The first note with this id in the sources' `notes` (never `potential_notes`), sources
    /// in order, with its source's id.
    std::optional<NoteRef> find_note(std::uint64_t id) const;
    /// The same search for change. Do not change the note's id through the pointer.
    Note* find_note_mut(std::uint64_t id);
    /// Project position of the source's sample 0: position minus offset of the first clip
    /// (tracks in order, clips in order) that places it; 0 when none does.
    std::int64_t source_origin(std::uint32_t source) const;
    /// The first track with a clip that places the source.
    const Track* track_of_source(std::uint32_t source) const;
    /// The first key span with start <= beat < end; none for NaN.
    const KeySpan* key_at(double beat) const;
    /// The first chord span with start <= beat < end; none for NaN.
    const ChordSpan* chord_at(double beat) const;
    /// The largest clip end over every track (negative when every clip ends before 0); 0
    /// without clips.
    std::int64_t length() const;

    friend bool operator==(const Document&, const Document&) = default;

private:
    IdIndex source_index_;
    IdIndex track_index_;
};

}  // namespace zandrel_vocrest_model

// ---- JSON record ------------------------------------------------------------

/// The document's record ("project.json"). Left out on writing: "rules" when it is 6 (the
/// value an absent key reads as), "host_context" when all four flags are false and
/// "applied_macros" when it holds nothing. Write through `write_document`, which also refuses
/// non-finite numbers.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Document> {
    using T = zandrel_vocrest_model::Document;
    static constexpr std::string_view name = "Document";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("schema_version", &T::schema_version).required(),
        field("rules", &T::rules).skip_if([](const std::uint32_t& rules) { return rules == 6; }),
        field("sample_rate", &T::sample_rate).required(), field("tracks", &T::tracks).required(),
        field("sources", &T::sources).required(), field("tempo", &T::tempo).required(),
        field("time_signatures", &T::time_signatures), field("chords", &T::chords), field("keys", &T::keys),
        field("host_context", &T::host_context)
            .skip_if([](const zandrel_vocrest_model::HostContext& context) { return !context.any(); }),
        field("scale", &T::scale).required(), field("reference_pitch", &T::reference_pitch).required(),
        field("reference_source", &T::reference_source), field("prefs", &T::prefs),
        field("selection", &T::selection), field("last_selection", &T::last_selection),
        field("locators", &T::locators), field("assignment_mode", &T::assignment_mode),
        field("compare", &T::compare),
        field("applied_macros", &T::applied_macros)
            .skip_if([](const zandrel_vocrest_model::AppliedMacros& macros) { return macros.is_empty(); }),
        field("next_note_id", &T::next_note_id).required(), field("next_source_id", &T::next_source_id).required(),
        field("next_track_id", &T::next_track_id).required());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::Document>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Document> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Document>;
