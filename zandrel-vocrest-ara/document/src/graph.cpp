/*
 * Creates, updates and destroys the objects of the document graph on the host's calls, and hands
 * out each object's address as its ref. A ref that comes back to name an object is compared with
 * the addresses in the graph's lists before anything is read through it. The lists are searched
 * and changed under graph_lock, but that lock is released before analysis is cancelled or queued.
 * A change of signal or of access cancels the source's task where needed, and pending analysis is
 * queued here only outside an edit.
 */
#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstring>

#include "functions.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_ara {

namespace {

// Compares addresses without reading through `ref`, so a ref to an erased object gives null, as
// long as no newer object has been given the same address. The result points into an object the
// list owns: it holds only until that object is erased, so the callers here keep graph_lock while
// they use it.
template <typename T>
T* find_in(const std::vector<std::unique_ptr<T>>& list, abi::Ref ref) {
    if (ref == nullptr) return nullptr;
    for (const auto& object : list)
        if (object.get() == ref) return object.get();
    return nullptr;
}

// The list owns its objects, so erasing also frees the one that matches. An unknown ref removes
// nothing.
template <typename T>
void erase_from(std::vector<std::unique_ptr<T>>& list, abi::Ref ref) {
    std::erase_if(list, [&](const std::unique_ptr<T>& object) { return object.get() == ref; });
}

// Null properties leave the source as it was. The strings are copied, so the source does not
// depend on the host keeping its text.
void set_source_props(AudioSourceObj& source, const abi::AudioSourceProperties* properties) {
    if (properties == nullptr) return;
    source.name = host_str(properties->name);
    source.persistent_id = host_str(properties->persistentID);
    source.sample_count = properties->sampleCount;
    source.sample_rate = properties->sampleRate;
    source.channel_count = properties->channelCount;
}

// The context ref is stored without being looked up. destroy_context relies on this stored value
// to find the regions it has to clear.
void copy_region_props(RegionObj& region, const abi::PlaybackRegionProperties* p) {
    if (p == nullptr) return;
    region.start_in_modification = p->startInModificationTime;
    region.duration_in_modification = p->durationInModificationTime;
    region.start_in_playback = p->startInPlaybackTime;
    region.duration_in_playback = p->durationInPlaybackTime;
    region.musical_context = p->musicalContextRef;
    region.transformation_flags = p->transformationFlags;
}

// Gives the shortest text that reads back as the same double, whatever the locale: 44100.0 becomes
// "44100" and 0.5 becomes "0.5". Such text takes at most 24 characters, so 32 are enough and the
// error code is not needed. No terminator is written, hence the string is built from the end
// pointer.
std::string number(double value) {
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return std::string(text, end);
}

}  // namespace

AudioSourceObj* Graph::source(abi::Ref ref) const { return find_in(sources, ref); }
ModificationObj* Graph::modification(abi::Ref ref) const { return find_in(modifications, ref); }
RegionObj* Graph::region(abi::Ref ref) const { return find_in(regions, ref); }

// A null pointer becomes an empty string, as building a std::string from null is undefined
// behaviour.
std::string host_str(const char* text) {
    if (text == nullptr) return {};
    return zandrel_vocrest_math::text::utf8_or_replaced(text);
}

namespace graph_fns {

Ref create_context(DocumentControllerRef ref, Ref host_ref, const MusicalContextProperties*) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        auto object = std::make_unique<ContextObj>(ContextObj{host_ref});
        // The address has to be taken before the move, which leaves `object` empty. It stays valid
        // when the vector grows, because only the unique_ptr moves and not the object.
        Ref answer = object.get();
        {
            std::lock_guard lock(c.graph_lock);
            c.graph.contexts.push_back(std::move(object));
        }
        trace("create_musical_context");
        return answer;
    });
}

void update_context_content(DocumentControllerRef ref, Ref, const ContentTimeRange*, ContentUpdateFlags) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        trace("update_musical_context_content");
        // The flag is set before `editing` is read, so a change made during an edit stays on
        // record although the refresh is skipped.
        c.doc->context_dirty.store(true);
        if (!c.editing.load()) context::refresh(c);
    });
}

void destroy_context(DocumentControllerRef ref, Ref context) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        std::lock_guard lock(c.graph_lock);
        erase_from(c.graph.contexts, context);
        // Regions hold only the bare ref. Left in place, it would name a freed address that a
        // later context could be given.
        for (const auto& region : c.graph.regions)
            if (region->musical_context == context) region->musical_context = nullptr;
    });
}

Ref create_audio_source(DocumentControllerRef ref, Ref host_ref, const AudioSourceProperties* properties) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        auto object = std::make_unique<AudioSourceObj>();
        // The task is shared because a worker's job holds it too, and may still be using it after
        // the source has been erased.
        object->task = std::make_shared<SourceTask>();
        object->host_ref = host_ref;
        set_source_props(*object, properties);
        trace("create_audio_source samples=" + std::to_string(object->sample_count) + " rate=" +
              number(object->sample_rate) + " channels=" + std::to_string(object->channel_count));
        Ref answer = object.get();
        std::lock_guard lock(c.graph_lock);
        c.graph.sources.push_back(std::move(object));
        return answer;
    });
}

void update_audio_source(DocumentControllerRef ref, Ref source, const AudioSourceProperties* properties) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        std::lock_guard lock(c.graph_lock);
        if (AudioSourceObj* found = c.graph.source(source)) set_source_props(*found, properties);
    });
}

void update_source_content(DocumentControllerRef ref, Ref source, const ContentTimeRange*, ContentUpdateFlags flags) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        // The flag says that the signal did not change, so the test is inverted: flags of 0 mean
        // that it did.
        const bool signal_changed = (flags & kContentUpdateSignalScopeRemainsUnchanged) == 0;
        trace("update_audio_source_content flags=" + std::to_string(flags) +
              " signal_changed=" + (signal_changed ? "true" : "false"));
        c.doc->context_dirty.store(true);
        if (!signal_changed) return;
        // The task is copied out under the lock and used after it. The shared pointer keeps it
        // alive even if the source is destroyed in between.
        std::shared_ptr<SourceTask> task;
        {
            std::lock_guard lock(c.graph_lock);
            if (AudioSourceObj* found = c.graph.source(source)) task = found->task;
        }
        if (!task) return;
        analysis::cancel(c, *task);
        // Marks the samples as changed, so the source still counts as out of date after the
        // cancel; analyze clears the mark once it has run through.
        task->signal_changed.store(true);
        // Only a phase that is still running becomes cancelled; any other phase is left as it
        // stands.
        if (running_phase(task->phase())) task->set_phase(Phase::cancelled);
        if (!c.editing.load()) analysis::queue_pending(c);
    });
}

void enable_access(DocumentControllerRef ref, Ref source, Bool enable) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        std::shared_ptr<SourceTask> task;
        {
            std::lock_guard lock(c.graph_lock);
            AudioSourceObj* found = c.graph.source(source);
            if (found == nullptr) return;
            found->access_enabled = enable != 0;
            task = found->task;
        }
        // Read once, so that the traced value and the decision below agree.
        const bool editing = c.editing.load();
        trace("enable_access enable=" + std::to_string(enable) + " editing=" + (editing ? "true" : "false"));
        if (enable == 0) analysis::cancel(c, *task);
        else if (!editing) analysis::queue_pending(c);
    });
}

void destroy_audio_source(DocumentControllerRef ref, Ref source) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        std::shared_ptr<SourceTask> task;
        {
            std::lock_guard lock(c.graph_lock);
            if (AudioSourceObj* found = c.graph.source(source)) task = found->task;
        }
        if (!task) return;
        // Cancelled before the source is erased, and without graph_lock, which the worker takes
        // itself to store a session id. The lookup is repeated by address afterwards, so a source
        // that has gone meanwhile does no harm.
        analysis::cancel(c, *task);
        std::lock_guard lock(c.graph_lock);
        erase_from(c.graph.sources, source);
    });
}

Ref create_modification(DocumentControllerRef ref, Ref source, Ref host_ref, const AudioModificationProperties* properties) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        std::lock_guard lock(c.graph_lock);
        AudioSourceObj* found = c.graph.source(source);
        if (found == nullptr) return nullptr;
        auto object = std::make_unique<ModificationObj>(
            ModificationObj{properties != nullptr ? host_str(properties->persistentID) : std::string(), host_ref, found});
        Ref answer = object.get();
        c.graph.modifications.push_back(std::move(object));
        return answer;
    });
}

Ref clone_modification(DocumentControllerRef ref, Ref modification, Ref host_ref,
                       const AudioModificationProperties* properties) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        AudioSourceObj* source = nullptr;
        {
            std::lock_guard lock(c.graph_lock);
            ModificationObj* found = c.graph.modification(modification);
            if (found == nullptr) return nullptr;
            // Only the pointer is carried out of the block, because create_modification takes
            // graph_lock itself. It looks the source up again, so one destroyed between the two
            // locks gives null instead of a dangling pointer.
            source = found->source;
        }
        return create_modification(ref, source, host_ref, properties);
    });
}

void destroy_modification(DocumentControllerRef ref, Ref modification) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        std::lock_guard lock(c.graph_lock);
        erase_from(c.graph.modifications, modification);
    });
}

Ref create_region(DocumentControllerRef ref, Ref modification, Ref host_ref, const PlaybackRegionProperties* properties) noexcept {
    return guarded<Ref>(nullptr, [&]() -> Ref {
        DocumentController& c = *controller_of(ref);
        std::unique_ptr<RegionObj> object;
        {
            std::lock_guard lock(c.graph_lock);
            ModificationObj* found = c.graph.modification(modification);
            if (found == nullptr) return nullptr;
            object = std::make_unique<RegionObj>();
            object->host_ref = host_ref;
            object->modification = found;
            copy_region_props(*object, properties);
        }
        // Traced with the lock released. The region is not in the list yet, so no other thread can
        // reach it through the graph.
        trace("create_region start_in_playback=" + number(object->start_in_playback) +
              " duration=" + number(object->duration_in_playback));
        Ref answer = object.get();
        std::lock_guard lock(c.graph_lock);
        c.graph.regions.push_back(std::move(object));
        return answer;
    });
}

void update_region(DocumentControllerRef ref, Ref region, const PlaybackRegionProperties* properties) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        // The text is built under the lock, while `found` is certain to exist, and traced after
        // the lock is released.
        std::string line;
        {
            std::lock_guard lock(c.graph_lock);
            RegionObj* found = c.graph.region(region);
            if (found == nullptr) return;
            copy_region_props(*found, properties);
            line = "update_region start_in_playback=" + number(found->start_in_playback) +
                   " duration=" + number(found->duration_in_playback) +
                   " start_in_modification=" + number(found->start_in_modification);
        }
        trace(line);
    });
}

void destroy_region(DocumentControllerRef ref, Ref region) noexcept {
    guarded([&] {
        DocumentController& c = *controller_of(ref);
        // Called while the region still exists, so its address cannot yet belong to a newer
        // region, and before graph_lock is taken.
        c.doc->forget_region(region);
        std::lock_guard lock(c.graph_lock);
        erase_from(c.graph.regions, region);
    });
}

Ref create_sequence(DocumentControllerRef, Ref host_ref, const RegionSequenceProperties*) noexcept { return host_ref; }

}  // namespace graph_fns

}  // namespace zandrel_vocrest_ara
