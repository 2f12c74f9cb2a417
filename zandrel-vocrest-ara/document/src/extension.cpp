/*
 * Ties plug-in instances to a document and handles what the host tells each of them. Binding makes
 * an Extension that shares the document's state and offers function tables for the requested
 * roles. A change to the playback regions is published and then rendered, while editor regions are
 * only recorded, and a selection is converted to source time and passed on as a command. A
 * controller can be destroyed before its extensions, so after binding the code here reaches it by
 * serial and does without it once it is gone.
 */
#include "zandrel_vocrest_ara/extension.h"

#include <algorithm>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_commands/registry.h"

namespace zandrel_vocrest_ara {

namespace {

using namespace abi;

// Undoes what bind did: it stores the Extension itself as the reference for each role.
Extension* of(Ref ref) { return static_cast<Extension*>(ref); }

void add(std::mutex& lock, std::vector<Ref>& list, Ref region) {
    std::lock_guard guard(lock);
    // pr_add and set_region fill the same list, so a region may arrive twice. It is kept once, and
    // otherwise publish would list it twice for the same extension.
    if (std::find(list.begin(), list.end(), region) == list.end()) list.push_back(region);
}

void remove(std::mutex& lock, std::vector<Ref>& list, Ref region) {
    std::lock_guard guard(lock);
    std::erase(list, region);
}

// Publishes and renders for the instance's document, while its controller lives.
void publish_and_render(Extension& e) {
    // The caller must have let go of playback_lock by now, because publish locks it again and a
    // std::mutex cannot be locked twice by one thread.
    with_live(e.serial, [&](DocumentController* c) {
        if (c == nullptr) return;
        render::publish(*c, false);
        render::request_render(*c);
    });
}

void pr_add(Ref ref, Ref region) noexcept {
    guarded([&] {
        trace("playback_renderer_add_region");
        add(of(ref)->playback_lock, of(ref)->playback_regions, region);
        publish_and_render(*of(ref));
    });
}

void set_region(Ref ref, Ref region) noexcept {
    guarded([&] {
        add(of(ref)->playback_lock, of(ref)->playback_regions, region);
        publish_and_render(*of(ref));
    });
}

void remove_region(Ref ref, Ref region) noexcept {
    guarded([&] {
        remove(of(ref)->playback_lock, of(ref)->playback_regions, region);
        publish_and_render(*of(ref));
    });
}

// Nothing is published here, because publish builds its lists from the playback regions alone.
void er_add(Ref ref, Ref region) noexcept { guarded([&] { add(of(ref)->editor_lock, of(ref)->editor_regions, region); }); }
void er_remove(Ref ref, Ref region) noexcept {
    guarded([&] { remove(of(ref)->editor_lock, of(ref)->editor_regions, region); });
}
void er_sequence(Ref, Ref) noexcept {}

using zandrel_vocrest_json::Value;

// The caller must hold the graph lock. ids receives each source once, while the result may have
// several ranges for the same source.
std::vector<Value> selected_source_ranges(const Graph& graph, const std::vector<Ref>& regions,
                                          const std::optional<ContentTimeRange>& range, std::vector<std::uint32_t>& ids) {
    std::vector<Value> ranges;
    for (Ref ref : regions) {
        const RegionObj* region = graph.region(ref);
        if (region == nullptr || !region->modification->source->session_source) continue;
        const std::uint32_t id = *region->modification->source->session_source;
        double start = region->start_in_modification;
        double end = start + region->duration_in_modification;
        if (range) {
            double lo = region->start_in_playback;
            double hi = region->start_in_playback + region->duration_in_playback;
            // A NaN start makes range_end NaN as well, so the region keeps both of its own ends. A
            // NaN duration alone limits only the start.
            if (!std::isnan(range->start)) lo = std::max(lo, range->start);
            const double range_end = range->start + range->duration;
            if (!std::isnan(range_end)) hi = std::min(hi, range_end);
            // Regions that the selection misses or only touches are skipped; written this way, the
            // test also skips a NaN bound.
            if (!(hi > lo)) continue;
            // Maps playback time to source time. A region playing from 10 for 4 seconds and
            // covering 8 seconds from 2 has a scale of 2, so a selection from 11 to 13 becomes 4
            // to 8. A region without playback length uses 1 to avoid dividing by zero.
            const double scale = region->duration_in_playback > 0.0
                                     ? region->duration_in_modification / region->duration_in_playback
                                     : 1.0;
            start = region->start_in_modification + (lo - region->start_in_playback) * scale;
            end = region->start_in_modification + (hi - region->start_in_playback) * scale;
        }
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        ranges.push_back(Value::object({{"end_seconds", end}, {"source", id}, {"start_seconds", start}}));
    }
    return ranges;
}

void ev_selection(Ref ref, const ViewSelection* selection) noexcept {
    guarded([&] {
        if (selection == nullptr) return;
        Extension& e = *of(ref);
        std::vector<Ref> regions;
        if (selection->playbackRegionRefs != nullptr)
            regions.assign(selection->playbackRegionRefs, selection->playbackRegionRefs + selection->playbackRegionRefsCount);
        std::optional<ContentTimeRange> range;
        if (selection->timeRange != nullptr) range = *selection->timeRange;
        {
            std::lock_guard lock(e.doc->selected_lock);
            e.doc->selected_regions = regions;
        }
        with_live(e.serial, [&](DocumentController* c) {
            if (c == nullptr) return;
            std::vector<std::uint32_t> ids;
            std::vector<Value> ranges;
            {
                std::lock_guard graph(c->graph_lock);
                ranges = selected_source_ranges(c->graph, regions, range, ids);
            }
            bool followed = false;
            if (!ranges.empty()) {
                // The graph lock has been released by now. publish takes the session lock while
                // holding the graph lock, so holding them here in the opposite order could
                // deadlock.
                auto session = c->doc->session.lock();
                zandrel_vocrest_json::Array items(ranges.begin(), ranges.end());
                auto result = zandrel_vocrest_commands::registry::execute(*session, "host.select",
                                                                         Value::object({{"ranges", Value(std::move(items))}}));
                if (result) {
                    const Value* member = result->find("followed");
                    // A missing member or one that is not a boolean counts as not followed.
                    followed = member != nullptr && member->is_bool() && member->as_bool();
                }
            }
            std::string list = "[";
            for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? ", " : "") + std::to_string(ids[i]);
            trace("selection regions=" + std::to_string(regions.size()) + " sources=" + list + "] followed=" +
                  (followed ? "true" : "false"));
        });
    });
}

void ev_hide(Ref, Size, const Ref*) noexcept {}

const PlaybackRendererInterface pr_iface{sizeof(PlaybackRendererInterface), &pr_add, &remove_region};
const EditorRendererInterface er_iface{sizeof(EditorRendererInterface), &er_add, &er_remove, &er_sequence, &er_sequence};
const EditorViewInterface ev_iface{sizeof(EditorViewInterface), &ev_selection, &ev_hide};
const PlugInExtensionInterface ext_iface{sizeof(PlugInExtensionInterface), &set_region, &remove_region};

}  // namespace

namespace extension {

Extension* bind(DocumentControllerRef ref, PlugInInstanceRoleFlags roles) noexcept {
    return guarded<Extension*>(nullptr, [&]() -> Extension* {
        trace("bind roles=" + std::to_string(roles));
        // The reference is looked up among the live controllers before use, so a stale one makes
        // bind return null.
        return with_live_address(ref, [&](DocumentController* c) -> Extension* {
            if (c == nullptr) return nullptr;
            auto* e = new Extension();
            e->controller = c;
            e->serial = c->serial;
            // Sharing the state keeps the lists and renders alive for this extension after the
            // controller is deleted.
            e->doc = c->doc;
            e->roles = static_cast<std::uint32_t>(roles);
            // A role that was not requested gets a null table, which tells the host not to use it.
            e->instance = PlugInExtensionInstance{
                sizeof(PlugInExtensionInstance), e, &ext_iface,
                e, (roles & kPlaybackRendererRole) ? &pr_iface : nullptr,
                e, (roles & kEditorRendererRole) ? &er_iface : nullptr,
                e, (roles & kEditorViewRole) ? &ev_iface : nullptr};
            std::lock_guard lock(c->doc->extensions_lock);
            // Added last, with its fields filled in, because publish on another thread can read
            // the record from this moment on.
            c->doc->extensions.push_back(e);
            return e;
        });
    });
}

void unbind(Extension* e) noexcept {
    guarded([&] {
        if (e == nullptr) return;
        render::trace_instance_stats(*e, "unbind");
        // The record leaves the document's list whether or not the controller still lives: the
        // state outlives the controller while an editor or this record holds it.
        {
            std::lock_guard lock(e->doc->extensions_lock);
            // publish holds extensions_lock while it works on the records, so taking it here waits
            // for a running publish to finish. Only then can the record be deleted.
            std::erase(e->doc->extensions, e);
        }
        delete e;
    });
}

}  // namespace extension

std::optional<AraEditor> AraEditor::of(const Extension* extension) {
    if (extension == nullptr) return std::nullopt;
    return with_live(extension->serial, [&](DocumentController* c) -> std::optional<AraEditor> {
        if (c == nullptr) return std::nullopt;
        return AraEditor{c->doc, c->serial};
    });
}

void AraEditor::edited() const {
    // The flag is set before the render is requested and stays set until notify_model_updates
    // clears it, which is when the host hears of the edit.
    doc->edited.store(true);
    republish();
}

void AraEditor::republish() const {
    // Once the controller is gone nothing is rendered, though the editor can still use the
    // document state it shares.
    with_live(serial, [&](DocumentController* c) {
        if (c != nullptr) render::request_render(*c);
    });
}

bool AraEditor::wait_idle(std::chrono::milliseconds timeout) const { return doc->worker.wait_idle(timeout); }

}  // namespace zandrel_vocrest_ara
