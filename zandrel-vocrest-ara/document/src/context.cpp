// The host's musical context: tempo, bars, keys and chords read through the host's content
// readers, handed to the document through `tempo.set_host_context`, and the host's regions
// mirrored as the document's clips.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ara::context {

namespace {

using namespace abi;
using zandrel_vocrest_json::Value;
namespace numeric = zandrel_vocrest_math::numeric;

struct Template {
    const char* name;
    std::vector<int> intervals;
};

// Semitones above the root. best_match keeps the first of equal scores, so the order decides ties
// and plain triads stand before richer chords.
const std::array<Template, 15> chord_templates{{
    {"major", {0, 4, 7}}, {"minor", {0, 3, 7}}, {"diminished", {0, 3, 6}}, {"augmented", {0, 4, 8}},
    {"sus2", {0, 2, 7}}, {"sus4", {0, 5, 7}}, {"major6", {0, 4, 7, 9}}, {"minor6", {0, 3, 7, 9}},
    {"dominant7", {0, 4, 7, 10}}, {"major7", {0, 4, 7, 11}}, {"minor7", {0, 3, 7, 10}},
    {"half_diminished7", {0, 3, 6, 10}}, {"diminished7", {0, 3, 6, 9}}, {"dominant9", {0, 2, 4, 7, 10}},
    {"minor_major7", {0, 3, 7, 11}},
}};

const std::array<Template, 7> key_templates{{
    {"major", {0, 2, 4, 5, 7, 9, 11}}, {"minor", {0, 2, 3, 5, 7, 8, 10}}, {"dorian", {0, 2, 3, 5, 7, 9, 10}},
    {"phrygian", {0, 1, 3, 5, 7, 8, 10}}, {"lydian", {0, 2, 4, 6, 7, 9, 11}}, {"mixolydian", {0, 2, 4, 5, 7, 9, 10}},
    {"locrian", {0, 1, 3, 5, 6, 8, 10}},
}};

// Scores each template by shared intervals divided by the intervals found in either set, and
// returns the best name if it reaches the threshold, else null. Flags at 0 and 4 score 2/3 against
// both major and augmented, and major wins by coming first. A lone root scores 1/3 against a triad
// and fails a threshold of 0.5.
template <std::size_t N>
const char* best_match(const std::uint8_t (&flags)[12], const std::array<Template, N>& templates, double threshold) {
    std::vector<int> used;
    for (int i = 0; i < 12; ++i)
        if (flags[i] != 0) used.push_back(i);
    // Without any flag there is nothing to compare, so a positive threshold gives null.
    if (used.empty()) return threshold <= 0.0 ? templates[0].name : nullptr;
    const char* best = nullptr;
    double best_similarity = -1.0;
    for (const Template& t : templates) {
        std::size_t common = 0;
        for (int i : t.intervals) common += std::count(used.begin(), used.end(), i);
        const double denominator = static_cast<double>(used.size() + t.intervals.size() - common);
        const double similarity = denominator > 0.0 ? static_cast<double>(common) / denominator : 0.0;
        if (similarity > best_similarity) {
            best_similarity = similarity;
            best = t.name;
        }
    }
    return best_similarity >= threshold ? best : nullptr;
}

/// Every event of one content type of the context, copied.
template <typename Record>
std::vector<Record> read_all(DocumentController& c, Ref context, ContentType type) {
    std::vector<Record> out;
    const ContentAccessControllerInterface* t = c.content_access();
    // All functions are checked before any is used, so no reader is created that could not be
    // destroyed again.
    if (t == nullptr || !covers(t->structSize, offsetof(ContentAccessControllerInterface, destroyContentReader)) ||
        t->isMusicalContextContentAvailable == nullptr || t->createMusicalContextContentReader == nullptr ||
        t->getContentReaderEventCount == nullptr || t->getContentReaderDataForEvent == nullptr ||
        t->destroyContentReader == nullptr) {
        return out;
    }
    const Ref host = c.host.contentAccessControllerHostRef;
    // Unavailable content and a null reader both give an empty list, the same as a context without
    // events.
    if (t->isMusicalContextContentAvailable(host, context, type) == 0) return out;
    Ref reader = t->createMusicalContextContentReader(host, context, type, nullptr);
    if (reader == nullptr) return out;
    const Int32 count = t->getContentReaderEventCount(host, reader);
    for (Int32 i = 0; i < count; ++i) {
        const void* event = t->getContentReaderDataForEvent(host, reader, i);
        if (event == nullptr) continue;
        Record record;
        // Copied byte by byte, as the host's record need not be aligned for Record and is not to
        // be used once the reader is destroyed. Record must be the type that belongs to the
        // requested content type; nothing here can check that.
        std::memcpy(&record, event, sizeof record);
        out.push_back(record);
    }
    t->destroyContentReader(host, reader);
    return out;
}

}  // namespace

// Turns a position on the circle of fifths into a pitch class from 0 to 11, C being 0. One fifth
// up is 7 (G); one down is -7, which the Euclidean remainder makes 5 (F). Multiplying as unsigned
// avoids signed overflow on extreme host values.
int pitch_class_of(std::int32_t fifths) {
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(fifths) * 7u);
    return static_cast<int>(numeric::euclid_rem<std::int32_t>(wrapped, 12));
}

// Runs in steps: choose a context and copy the region placements under the graph lock, mirror them
// as clips under the session lock, read the host's content with neither lock held, then apply the
// result if it differs from the last one.
void refresh(DocumentController& c) {
    Ref chosen = nullptr;
    struct Placement {
        double start_in_playback, start_in_modification, duration_in_playback;
        std::uint32_t source;
    };
    std::vector<Placement> placements;
    {
        std::lock_guard lock(c.graph_lock);
        // The context of the region that plays first is used; if no region has one, the first
        // context in the graph. Regions starting together resolve to the one listed first.
        const RegionObj* earliest = nullptr;
        for (const auto& region : c.graph.regions) {
            if (region->musical_context == nullptr) continue;
            if (earliest == nullptr || region->start_in_playback < earliest->start_in_playback) earliest = region.get();
        }
        if (earliest != nullptr) {
            for (const auto& ctx : c.graph.contexts)
                if (ctx.get() == earliest->musical_context) chosen = ctx->host_ref;
        }
        if (chosen == nullptr && !c.graph.contexts.empty()) chosen = c.graph.contexts.front()->host_ref;
        // Without any context nothing is touched, the clips included.
        if (chosen == nullptr) return;
        for (const auto& region : c.graph.regions) {
            const auto& id = region->modification->source->session_source;
            // Regions whose source the session does not hold yet are left out, and so do not
            // affect the offset either.
            if (id) placements.push_back({region->start_in_playback, region->start_in_modification, region->duration_in_playback, *id});
        }
    }
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& a, const Placement& b) { return a.start_in_playback < b.start_in_playback; });
    double offset_seconds = 0.0;
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const double o = placements[i].start_in_playback - placements[i].start_in_modification;
        // The smallest distance between playback and modification time becomes the document's
        // origin. Regions at 10 s and 20 s, starting 2 s and 15 s into their modifications, give 8
        // and 5, so the offset is 5. The first value is taken as it is; a minimum with the initial
        // 0.0 would hide positive offsets.
        offset_seconds = i == 0 ? o : std::min(offset_seconds, o);
    }
    std::uint32_t rate = 0;
    {
        auto session = c.doc->session.lock();
        auto& document = session->document;
        rate = document.sample_rate;
        const double r = rate;
        std::vector<std::uint32_t> ids;
        for (const auto& p : placements) ids.push_back(p.source);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // Only sources with at least one region are visited, so the clips of a source without
        // regions stay as they are.
        for (std::uint32_t id : ids) {
            std::vector<zandrel_vocrest_model::Clip> next;
            for (const auto& p : placements) {
                if (p.source != id) continue;
                zandrel_vocrest_model::Clip clip;
                clip.source = id;
                // With an offset of 5 s and a rate of 48000, the region at 10 s lands at position
                // 240000, and its start 2 s into the modification becomes offset 96000.
                clip.position = numeric::round_to<std::int64_t>((p.start_in_playback - offset_seconds) * r);
                clip.offset = numeric::round_to<std::int64_t>(p.start_in_modification * r);
                clip.length = numeric::round_to<std::int64_t>(p.duration_in_playback * r);
                next.push_back(clip);
            }
            std::vector<zandrel_vocrest_model::Clip> present;
            std::optional<std::size_t> first;   // the first track placing the source
            for (std::size_t t = 0; t < document.tracks.size(); ++t) {
                for (const auto& clip : document.tracks[t].clips) {
                    if (clip.source != id) continue;
                    present.push_back(clip);
                    if (!first) first = t;
                }
            }
            // Compared in order, across all tracks together. Equal clips are left alone, so an
            // unchanged arrangement does not modify the tracks.
            const bool same = present.size() == next.size() &&
                              std::equal(present.begin(), present.end(), next.begin(), [](const auto& a, const auto& b) {
                                  return a.position == b.position && a.offset == b.offset && a.length == b.length &&
                                         a.source == b.source;
                              });
            // A source that no track places is skipped: this replaces existing clips but does not
            // choose a track for a new source.
            if (same || !first) continue;
            // No track before the first holds the source, so the search starts there. Its clips
            // are removed from all tracks and the new ones go on the first alone, which is then
            // sorted by position again.
            for (std::size_t t = *first; t < document.tracks.size(); ++t)
                if (document.tracks[t].has_source(id))
                    std::erase_if(document.tracks.mut(t).clips, [&](const auto& clip) { return clip.source == id; });
            auto& clips = document.tracks.mut(*first).clips;
            clips.insert(clips.end(), next.begin(), next.end());
            std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
        }
    }
    const auto tempo = read_all<ContentTempoEntry>(c, chosen, kContentTypeTempoEntries);
    const auto bars = read_all<ContentBarSignature>(c, chosen, kContentTypeBarSignatures);
    const auto chords = read_all<ContentChord>(c, chosen, kContentTypeSheetChords);
    const auto keys = read_all<ContentKeySignature>(c, chosen, kContentTypeKeySignatures);

    zandrel_vocrest_json::Array tempo_json, bars_json, chords_json, keys_json;
    for (const auto& t : tempo) {
        tempo_json.push_back(Value::object({{"quarter", static_cast<double>(t.quarterPosition)},
                                            {"seconds", static_cast<double>(t.timePosition)}}));
    }
    for (const auto& b : bars) {
        const std::int32_t numerator = b.numerator, denominator = b.denominator;   // packed: copied out
        // Negative numbers from the host are raised to 0.
        bars_json.push_back(Value::object({{"denominator", std::max(denominator, 0)},
                                           {"numerator", std::max(numerator, 0)},
                                           {"quarter", static_cast<double>(b.position)}}));
    }
    for (const auto& ch : chords) {
        Value chord;
        // A chord that matches no template keeps its entry with a null chord, so its position is
        // still passed on. Keys without a match are dropped instead.
        if (const char* quality = best_match(ch.intervals, chord_templates, 0.5)) {
            bool any = false;
            for (auto flag : ch.intervals) any = any || flag != 0;
            if (any) {
                const int root = pitch_class_of(ch.root);
                const int bass = pitch_class_of(ch.bass);
                // The bass is given only when it differs from the root, as in a slash chord;
                // otherwise it is null.
                chord = Value::object({{"bass", bass != root ? Value(bass) : Value()}, {"quality", quality}, {"root", root}});
            }
        }
        chords_json.push_back(Value::object({{"chord", chord}, {"quarter", static_cast<double>(ch.position)}}));
    }
    for (const auto& k : keys) {
        if (const char* mode = best_match(k.intervals, key_templates, 0.5))
            keys_json.push_back(Value::object({{"mode", mode}, {"quarter", static_cast<double>(k.position)},
                                               {"tonic", pitch_class_of(k.root)}}));
    }
    const bool all_empty = tempo_json.empty() && bars_json.empty() && chords_json.empty() && keys_json.empty();
    Value args = Value::object({{"bar_signatures", Value(std::move(bars_json))},
                                {"chords", Value(std::move(chords_json))},
                                {"keys", Value(std::move(keys_json))},
                                {"offset_seconds", offset_seconds},
                                {"tempo_entries", Value(std::move(tempo_json))}});
    // The written arguments serve as the fingerprint of this context. The rate is added because
    // the clip positions depend on it, so a new document rate counts as a change.
    const std::string form = zandrel_vocrest_json::write(args) + " rate=" + std::to_string(rate);
    // Held to the end, so comparing, applying and remembering are one step. The session lock is
    // taken inside it; code that took the two in the opposite order could deadlock.
    std::lock_guard lock(c.doc->context_lock);
    // An empty context is skipped only if nothing was read before. Once a context has been
    // recorded, an empty one still goes through, so the command receives the empty lists.
    if ((c.doc->context_read && *c.doc->context_read == form) || (!c.doc->context_read && all_empty)) {
        c.doc->context_read = form;
        return;
    }
    trace("host context: " + std::to_string(tempo.size()) + " tempo entries, " + std::to_string(bars.size()) +
          " bar signatures, " + std::to_string(chords.size()) + " chords, " + std::to_string(keys.size()) +
          " keys, offset " + std::to_string(offset_seconds) + " s");
    {
        auto session = c.doc->session.lock();
        auto applied = zandrel_vocrest_commands::registry::execute(*session, "tempo.set_host_context", std::move(args));
        if (!applied) trace("host context was not applied: " + applied.error().text());
    }
    // Remembered even if the command failed, so the same context is not tried and traced again at
    // each refresh.
    c.doc->context_read = form;
}

}  // namespace zandrel_vocrest_ara::context
