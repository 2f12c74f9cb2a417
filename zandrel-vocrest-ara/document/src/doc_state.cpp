/*
 * Keeps the document's shared state and turns it into audio the extensions can play. A render pass
 * copies what it needs from the session, renders each source through its own cache and stores the
 * results; publishing then joins those results with the graph's regions and hands each bound
 * extension a complete new list. Keeping the two apart lets a moved region show up without a new
 * render. Restored archives are matched to live sources by path, and archived sources still
 * waiting for a match are carried along into the next stored document.
 */
#include "zandrel_vocrest_ara/doc_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_ara/extension.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/resample.h"

namespace zandrel_vocrest_ara {

namespace {

namespace numeric = zandrel_vocrest_math::numeric;
namespace incremental = zandrel_vocrest_render::incremental;
using zandrel_vocrest_math::resample::Resampler;
using zandrel_vocrest_model::Document;

// A snapshot of one source, copied under the session lock so that the slow render can run without
// it. The audio and analysis are shared, so they stay alive even if the session replaces them
// meanwhile.
struct RenderInput {
    std::uint32_t id = 0;
    zandrel_vocrest_model::NoteList notes;
    std::optional<zandrel_vocrest_model::TracedShift> traced_shift;
    zandrel_vocrest_model::SharedAudioBuffer audio;
    zandrel_vocrest_model::SharedAnalysis analysis;
    zandrel_vocrest_model::SoundEditorSettings sound;
};

// Writes into new storage and leaves the input alone, since that buffer may be shared with renders
// already published.
SharedChannels convert(const Channels& channels, std::uint32_t from, std::uint32_t to) {
    const Resampler resampler(from, to);
    auto out = std::make_shared<Channels>();
    out->reserve(channels.size());
    for (const auto& channel : channels) out->push_back(resampler.process(channel));
    return out;
}

/// Raises the document's note-id counter past every note of `notes`.
void raise_next_note_id(Document& document, const zandrel_vocrest_model::NoteList& notes) {
    std::uint64_t highest = 0;
    for (const auto& note : notes.view()) highest = std::max(highest, note.id);
    // With notes 3 and 7 and a counter of 5, next is 8 and the counter becomes 8; a counter of 20
    // would stay. An id at the top of the range is kept rather than wrapped to 0, and an empty
    // list still leaves the counter at 1 or more.
    const std::uint64_t next = highest == std::numeric_limits<std::uint64_t>::max() ? highest : highest + 1;
    document.next_note_id = std::max(document.next_note_id, std::max<std::uint64_t>(next, 1));
}

}  // namespace

const char* phase_name(Phase phase) noexcept {
    switch (phase) {
        case Phase::idle: return "Idle";
        case Phase::queued: return "Queued";
        case Phase::reading: return "Reading";
        case Phase::detecting: return "Detecting";
        case Phase::done: return "Done";
        case Phase::failed: return "Failed";
        case Phase::cancelled: return "Cancelled";
    }
    return "Idle";
}

Phase SourceTask::phase() const noexcept {
    const std::uint8_t value = phase_value.load();
    // A stored value above 6 matches none of the phases and reads as idle.
    return value <= 6 ? static_cast<Phase>(value) : Phase::idle;
}

void SourceTask::raise_progress(float value) noexcept {
    // NaN is dropped first because clamp would let it through.
    if (std::isnan(value)) return;
    value = std::clamp(value, 0.0f, 1.0f);
    float present = progress_value.load();
    // A failed exchange reloads present, so the loop ends as soon as another thread has stored a
    // value at least as high. With 0.5 stored, a call with 0.4 changes nothing and one with 1.7 is
    // clamped and stores 1.
    while (value > present && !progress_value.compare_exchange_weak(present, value)) {
    }
}

bool running_phase(Phase phase) noexcept {
    return phase == Phase::queued || phase == Phase::reading || phase == Phase::detecting;
}

// Truncates, so 44100.7 gives 44100 and 0.5 gives 0. The limits are tested before the cast because
// casting a double outside the integer's range is undefined. Publishing treats 0 as a rate it
// cannot convert with.
std::uint32_t rate_as_u32(double rate) noexcept {
    if (std::isnan(rate) || rate <= 0.0) return 0;
    if (rate >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rate);
}

DocState::DocState() : session(zandrel_vocrest_commands::Session::make(zandrel_vocrest_commands::Session::default_sample_rate)) {}

DocState::~DocState() {
    // The worker and the left threads may still use the members, so both must end before those are
    // destroyed. controller::destroy makes the same calls earlier, so they have to bear being
    // repeated.
    worker.stop();
    join_abandoned();
}

void DocState::render_sources() {
    // One pass at a time: a pass moves each cache out of the map while it works, and a second one
    // would find nothing there and start from scratch.
    std::lock_guard serial(render_lock_);
    std::vector<RenderInput> inputs;
    bool unedited = false;
    bool preview = false;
    zandrel_vocrest_render::RenderConfig config;
    {
        auto s = session.lock();
        const Document& document = s->document;
        // Both assignment mode and compare render without the edits, but the preview is on only in
        // assignment mode with compare off.
        unedited = document.assignment_mode || document.compare;
        preview = document.assignment_mode && !document.compare;
        for (const auto& source : document.sources) {
            const auto audio = s->audio.find(source.id);
            // A source lacking audio or analysis gets no render. It is also missing from kept, so
            // older results for it are dropped below and publish falls back to its raw audio.
            if (audio == s->audio.end() || !audio->second || !source.analysis) continue;
            inputs.push_back(RenderInput{source.id, source.notes, source.traced_shift, audio->second, source.analysis,
                                         source.sound});
        }
        config = s->settings().render;
    }
    std::vector<std::uint32_t> kept;
    for (const RenderInput& input : inputs) {
        kept.push_back(input.id);
        std::optional<SourceCache> previous;
        {
            std::lock_guard lock(caches_lock);
            if (auto found = caches.find(input.id); found != caches.end()) {
                // The cache is taken out so that the render can use it up without holding the
                // lock; the new one is put back afterwards.
                previous = std::move(found->second);
                caches.erase(found);
            }
        }
        const zandrel_vocrest_render::SourceInput view{input.notes.view(),
                                                       input.traced_shift ? &*input.traced_shift : nullptr,
                                                       *input.audio,
                                                       input.analysis->frames,
                                                       input.analysis->params,
                                                       input.sound,
                                                       0.0f,
                                                       unedited,
                                                       preview};
        // The last argument is an aliasing pointer: it points at the frames but keeps the whole
        // analysis alive.
        const incremental::CachedInput cached{
            view, input.audio, std::shared_ptr<const zandrel_vocrest_model::Frames>(input.analysis, &input.analysis->frames)};
        auto made = previous ? incremental::render_source_cached(cached, config, reuse_context_seconds, std::move(previous->cache))
                             : incremental::render_source_cached(cached, config, reuse_context_seconds, nullptr);
        SharedChannels channels = made.cache.processed;
        const bool rebuilt = made.stats.from_scratch;
        {
            std::lock_guard lock(caches_lock);
            caches.insert_or_assign(input.id, SourceCache{std::move(made.cache)});
        }
        {
            std::lock_guard lock(renders_lock);
            auto& slot = renders[input.id];
            // Getting the same buffer back means the audio did not change, so the copies at host
            // rates stay valid too.
            if (slot == channels) continue;
            slot = channels;
        }
        if (!channels) continue;
        std::lock_guard lock(resampled_lock);
        // Keys order by source id and then by the bits of the host rate, so the search from {id,
        // 0} lands on the source's first entry. For source 4 with copies at 48000 and 96000, the
        // loop visits both and stops at the first key of another source.
        for (auto it = resampled.lower_bound({input.id, 0}); it != resampled.end() && it->first.first == input.id;) {
            const double host = std::bit_cast<double>(it->first.second);
            // A copy is patched only if the channel count is unchanged and the render was not
            // rebuilt from scratch. Otherwise it is erased, and a later publish that may resample
            // makes a new one.
            if (it->second && it->second->size() == channels->size() && !rebuilt) {
                const Resampler resampler(input.audio->sample_rate, rate_as_u32(host));
                // The spans are patched in a fresh copy because an extension may still be playing
                // from the present one.
                auto copy = std::make_shared<Channels>(*it->second);
                for (std::size_t ch = 0; ch < copy->size(); ++ch) {
                    for (const auto& span : made.stats.changed)
                        resampler.update_span((*channels)[ch], (*copy)[ch], span.start, span.end);
                }
                it->second = std::move(copy);
                ++it;
            } else {
                it = resampled.erase(it);
            }
        }
    }
    // Sources that were removed or can no longer be rendered leave all three maps, or publish
    // would go on using their old audio.
    const auto gone = [&](std::uint32_t id) { return std::find(kept.begin(), kept.end(), id) == kept.end(); };
    {
        std::lock_guard lock(caches_lock);
        std::erase_if(caches, [&](const auto& entry) { return gone(entry.first); });
    }
    {
        std::lock_guard lock(renders_lock);
        std::erase_if(renders, [&](const auto& entry) { return gone(entry.first); });
    }
    std::lock_guard lock(resampled_lock);
    std::erase_if(resampled, [&](const auto& entry) { return gone(entry.first.first); });
}

// The caller must hold the session lock. The live source keeps its own id and path, and takes only
// its notes, analysis, algorithm and sound from the archive. The note counter is raised first so
// that notes added later do not reuse an archived id.
void adopt_archived_source(zandrel_vocrest_commands::Session& session, std::uint32_t id,
                           const zandrel_vocrest_model::Source& archived) {
    Document& document = session.document;
    raise_next_note_id(document, archived.notes);
    auto* source = document.source_mut(id);
    if (source == nullptr) return;
    source->notes = archived.notes;
    source->analysis = archived.analysis;
    source->algorithm = archived.algorithm;
    source->sound = archived.sound;
}

std::vector<std::uint32_t> DocState::set_restored(Document archive) {
    std::vector<std::uint32_t> adopted;
    auto s = session.lock();
    std::vector<std::pair<std::uint32_t, zandrel_vocrest_model::Source>> pairs;
    for (const auto& source : s->document.sources) {
        for (const auto& archived : archive.sources) {
            // The first archived source with the same path wins. Pairs are collected before any is
            // applied, so the source list is not altered while it is walked.
            if (archived.path == source.path) {
                pairs.emplace_back(source.id, archived);
                break;
            }
        }
    }
    for (const auto& [id, archived] : pairs) {
        adopt_archived_source(*s, id, archived);
        adopted.push_back(id);
    }
    trace("restored document: " + std::to_string(archive.sources.size()) + " archived sources, " +
          std::to_string(pairs.size()) + " adopted at once");
    // The session lock is still held here, and archived_document takes the two in the same order;
    // reversing it in either place could deadlock.
    std::lock_guard lock(restored_lock);
    // The whole archive is kept, adopted sources included. Which ones are still waiting is worked
    // out from their paths when the document is stored.
    restored = std::move(archive);
    return adopted;
}

// Returns a copy of the live document with the waiting archived sources added, so that storing
// before they have all turned up does not lose their edits.
Document DocState::archived_document() {
    auto s = session.lock();
    Document out = s->document;
    std::lock_guard lock(restored_lock);
    if (!restored) return out;
    for (const auto& archived : restored->sources) {
        const bool adopted = std::any_of(out.sources.begin(), out.sources.end(),
                                         [&](const auto& source) { return source.path == archived.path; });
        if (adopted) continue;
        zandrel_vocrest_model::Source waiting = archived;
        // A waiting source may carry an id that a live one now uses. If both have id 3, or the
        // archived id is 0, it gets a fresh one; the counter is then raised past whichever id it
        // ends up with, stopping at the maximum instead of wrapping.
        if (out.source(waiting.id) != nullptr || waiting.id == 0) waiting.id = out.take_source_id();
        out.next_source_id = std::max(out.next_source_id, waiting.id == std::numeric_limits<std::uint32_t>::max()
                                                              ? waiting.id
                                                              : waiting.id + 1);
        raise_next_note_id(out, waiting.notes);
        out.sources.push_back(std::move(waiting));
    }
    return out;
}

void DocState::forget_region(abi::Ref region) {
    // The lists hold bare references, so a region has to leave each of them when it goes. The two
    // list locks are taken one after the other, each inside extensions_lock.
    std::lock_guard lock(extensions_lock);
    for (Extension* extension : extensions) {
        {
            std::lock_guard list(extension->playback_lock);
            std::erase(extension->playback_regions, region);
        }
        std::lock_guard list(extension->editor_lock);
        std::erase(extension->editor_regions, region);
    }
}

void DocState::join_abandoned() {
    std::vector<zandrel_vocrest_math::LeftThread> threads;
    {
        std::lock_guard lock(abandoned_lock);
        // Swapping empties the list under the lock and leaves the waiting outside it, so a thread
        // that needs abandoned_lock can still finish. A second call finds nothing to join.
        threads.swap(abandoned_threads);
    }
    for (auto& thread : threads) thread.join();
}

namespace render {

void publish(DocumentController& controller, bool resample) {
    DocState& doc = *controller.doc;
    // Held to the end so that an older list cannot replace a newer one. The order is publish_lock,
    // graph_lock, extensions_lock, then the short inner locks; code that takes any of these
    // together must follow it.
    std::lock_guard publishing(doc.publish_lock);
    std::lock_guard graph(controller.graph_lock);
    std::map<std::uint32_t, SharedChannels> renders;
    {
        std::lock_guard lock(doc.renders_lock);
        // Copying the map copies only pointers, so the renderer is barely held up.
        renders = doc.renders;
    }
    std::lock_guard bound(doc.extensions_lock);
    for (Extension* extension : doc.extensions) {
        std::vector<abi::Ref> regions;
        {
            std::lock_guard lock(extension->playback_lock);
            regions = extension->playback_regions;
        }
        const double host_rate = extension->host_rate.load();
        const std::uint32_t target = rate_as_u32(host_rate);
        ExtRender next;
        for (abi::Ref ref : regions) {
            const RegionObj* region = controller.graph.region(ref);
            if (region == nullptr) continue;
            const AudioSourceObj& source = *region->modification->source;
            RegionRender entry{ref, nullptr, region->start_in_playback, region->duration_in_playback,
                               region->start_in_modification, 0.0};
            // A source not yet in the session, or without a finished render, plays its raw audio.
            // If there is none of that either, the region is left out of the list.
            const auto render = source.session_source ? renders.find(*source.session_source) : renders.end();
            if (render != renders.end() && render->second) {
                double source_rate = source.sample_rate;
                {
                    auto s = doc.session.lock();
                    if (const auto* found = s->document.source(*source.session_source)) source_rate = found->sample_rate;
                }
                entry.samples = render->second;
                entry.rate = source_rate;
                if (host_rate > 0.0 && host_rate != source_rate && target > 0 && rate_as_u32(source_rate) > 0) {
                    std::lock_guard lock(doc.resampled_lock);
                    const auto key = std::make_pair(*source.session_source, std::bit_cast<std::uint64_t>(host_rate));
                    // With a 44100 source and a 48000 host, a cached copy is used if there is one.
                    // If not, and resample is false, the entry keeps the samples and the rate of
                    // the source, so whoever plays it must go by entry.rate.
                    if (auto found = doc.resampled.find(key); found != doc.resampled.end()) {
                        entry.samples = found->second;
                        entry.rate = host_rate;
                    } else if (resample) {
                        entry.samples = convert(*render->second, rate_as_u32(source_rate), target);
                        doc.resampled.emplace(key, entry.samples);
                        entry.rate = host_rate;
                    }
                }
            } else {
                std::lock_guard lock(source.task->raw_lock);
                if (!source.task->raw_audio) continue;
                entry.samples = source.task->raw_audio;
                entry.rate = source.sample_rate;
            }
            next.regions.push_back(std::move(entry));
        }
        extension->rendered.publish(std::move(next));
    }
}

void render_and_publish(DocumentController& controller) {
    controller.doc->render_sources();
    // Conversion is allowed here because the render may have dropped resampled copies that now
    // have to be made again.
    publish(controller, true);
}

void request_render(DocumentController& controller) {
    // If the worker does not take the request, the render runs on the calling thread. Callers must
    // therefore hold none of the locks that rendering and publishing take.
    if (!controller.doc->worker.request_render()) render_and_publish(controller);
}

}  // namespace render

}  // namespace zandrel_vocrest_ara
