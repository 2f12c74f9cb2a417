// Incremental rendering of one source.
//
// Regions are reused in units: regions that overlap (the harmonic engine's edge extension lets
// neighbours overlap, and the later one renders over the earlier one) and regions that hold
// pieces of one note are rendered or reused together. Reusing one of them while rendering its
// neighbour would let the order of writes, or level matching applied to a note once per render,
// differ from a full render; with whole units the output equals a full render's.
#include "zandrel_vocrest_render/incremental.h"

#include <algorithm>
#include <numeric>

#include "source_plan.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render::incremental {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

namespace {

// Notes count as the same only when each of these fields matches. A difference in a field not
// listed here does not cause a new render, so a new note field that affects the sound has to be
// added.
bool same_note(const Note& a, const Note& b) {
    return a.id == b.id && a.revision == b.revision && a.span == b.span && a.kind == b.kind &&
           a.separation_before == b.separation_before && a.began_soft == b.began_soft && a.edits == b.edits;
}

// Indices shift when regions are added or removed, so units of two renders are compared by the
// spans themselves.
std::vector<SampleSpan> regions_of(std::span<const SampleSpan> regions, const std::vector<std::size_t>& unit) {
    std::vector<SampleSpan> out;
    for (std::size_t i : unit) out.push_back(regions[i]);
    return out;
}

bool same_anchors(const std::vector<timemap::Anchor>& a, const std::vector<timemap::Anchor>& b) {
    return a == b;
}

/// Whether one region's audio can be taken from the previous render: the region stood there
/// before, and the notes and time-map anchors within the context window are unchanged.
bool reused(const RenderCache& previous, SampleSpan region, std::span<const Note> notes, const TimeMap& time_map,
            std::uint32_t sample_rate, double context_seconds) {
    // With 48000 Hz and a context of 0.5 seconds the margin is 24000 samples, so a region
    // 100000..148000 is judged by the window 76000..172000.
    const std::int64_t margin = numeric::saturating_cast<std::int64_t>(sample_rate * context_seconds);
    const SampleSpan window{zandrel_vocrest_model::subtract_positions(region.start, margin),
                            zandrel_vocrest_model::add_positions(region.end, margin)};
    // The previous anchors are wrapped in a map so that the same window query runs on both sides.
    // Timing edits that leave the anchors near this window alone do not force the region to be
    // rendered.
    const TimeMap previous_map{previous.anchors};
    if (!same_anchors(previous_map.anchors_near(static_cast<double>(window.start), static_cast<double>(window.end)),
                      time_map.anchors_near(static_cast<double>(window.start), static_cast<double>(window.end))))
        return false;
    // Both lists come from the same function with the same region and window, so they are ordered
    // alike and can be compared pair by pair once their sizes agree.
    const auto before = context_notes(previous.notes, region, window);
    const auto now = context_notes(notes, region, window);
    if (before.size() != now.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!same_note(*before[i], *now[i])) return false;
    return true;
}

// Joins spans that overlap or touch, after sorting by start: {10,20}, {0,5}, {20,30} become {0,5},
// {10,30}. Taking the larger end keeps a span that contains a later, shorter one from shrinking.
std::vector<SampleSpan> merged(std::vector<SampleSpan> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
    std::vector<SampleSpan> out;
    for (const SampleSpan& span : spans) {
        if (!out.empty() && span.start <= out.back().end) out.back().end = std::max(out.back().end, span.end);
        else out.push_back(span);
    }
    return out;
}

}  // namespace

// Order counts: the same notes listed in another order are reported as different.
bool same_notes(std::span<const Note> a, std::span<const Note> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_note(a[i], b[i])) return false;
    return true;
}

// Collects the notes that overlap the window, plus the nearest one that ends before the region's
// first note, however far back it lies. The pointers refer into `notes` and are valid only as long
// as its storage is.
std::vector<const Note*> context_notes(std::span<const Note> notes, SampleSpan region, SampleSpan window) {
    std::vector<const Note*> out;
    for (const Note& note : notes)
        if (note.span.start < window.end && note.span.end > window.start) out.push_back(&note);
    // The first note is the first in list order that overlaps the region, not necessarily the one
    // with the earliest start.
    const Note* first = nullptr;
    for (const Note& note : notes) {
        if (note.span.start < region.end && region.start < note.span.end) {
            first = &note;
            break;
        }
    }
    if (first == nullptr) return out;
    const Note* before = nullptr;
    // Of the notes that end at or before the start of `first`, the one with the latest end wins;
    // on a tie the later one in the list does.
    for (const Note& note : notes)
        if (note.span.end <= first->span.start && (before == nullptr || note.span.end >= before->span.end)) before = &note;
    // The search compares pointers, so a preceding note that the window already covers is not
    // listed twice.
    if (before != nullptr && std::find(out.begin(), out.end(), before) == out.end()) out.push_back(before);
    return out;
}

Channels copy_channels(const Channels& channels) {
    Channels out(channels.size());
    // Each task writes only its own slot of a vector already sized, so the tasks need no lock.
    zandrel_vocrest_math::pool::parallel_for(channels.size(), [&](std::size_t c) { out[c] = channels[c]; });
    return out;
}

namespace {

/// The render of `render_source_cached`; with `owned` (the previous cache, handed over) its
/// buffers may be taken instead of copied.
CachedRender render_cached(const CachedInput& cached_input, const RenderConfig& config, double context_seconds,
                           const RenderCache* previous, RenderCache* owned, const Engines& engines) {
    const SourceInput& input = cached_input.source;
    const std::string key = text_form(config);
    // Covers what must match for any audio of the old cache to be of use. Notes are left out on
    // purpose: the shortcut below compares them all, while the incremental path compares them
    // region by region.
    auto same_setting = [&](const RenderCache& cache) {
        return cache.audio == cached_input.audio && cache.frames == cached_input.frames && cache.key == key &&
               cache.params == input.params && cache.sound == input.sound &&
               numeric::total_cmp(cache.formant_cents, input.formant_cents) == 0;
    };
    // When the notes match as well, the old cache is the answer and the returned stats list no
    // changed span. It is moved out if it was handed over and copied otherwise.
    if (previous != nullptr && input.traced_shift == nullptr && same_setting(*previous) &&
        previous->unedited == input.unedited && previous->preview == input.preview && same_notes(previous->notes, input.notes))
        return {owned != nullptr ? std::move(*owned) : *previous, RenderStats{}};

    RenderCache cache;
    cache.notes.assign(input.notes.begin(), input.notes.end());
    cache.sound = input.sound;
    cache.params = input.params;
    cache.formant_cents = input.formant_cents;
    cache.key = key;
    cache.audio = cached_input.audio;
    cache.frames = cached_input.frames;
    cache.unedited = input.unedited;
    cache.preview = input.preview;

    const TimeMap probe = detail::source_time_map(input, config);
    const double source_frames = static_cast<double>(input.audio.frames());
    // The incremental path starts from the recording and later copies it back at equal indices, so
    // it is taken only if the map sends 0 to 0 and the source's end to itself. A source of 48000
    // frames must end at output position 48000.
    const bool keeps_length = probe.forward_index(0.0) == 0 &&
                              probe.forward_index(source_frames) == static_cast<std::int64_t>(input.audio.frames());
    // These cases are rendered whole. Raw and processed share one buffer, no regions are recorded,
    // and the entire output is reported as changed.
    if (input.unedited || input.preview || input.traced_shift != nullptr || !keeps_length) {
        std::shared_ptr<const Channels> output = std::make_shared<Channels>(render_source(input, config, engines).channels);
        cache.raw = output;
        cache.processed = output;
        cache.anchors = probe.anchors;
        RenderStats stats;
        stats.changed.push_back({0, static_cast<std::int64_t>(output->empty() ? 0 : output->front().size())});
        stats.from_scratch = true;
        return {std::move(cache), std::move(stats)};
    }

    // Continuing needs a cache made by the incremental path below, under the same settings, whose
    // raw buffer is still there.
    const bool usable = previous != nullptr && previous->incremental && same_setting(*previous) && previous->raw;
    // This has to be read before the buffers are taken: with a handed-over cache `previous` and
    // `owned` are the same object, and resetting `owned->processed` would change the answer.
    const bool previous_processed_was_raw = usable && previous->processed == previous->raw;
    const auto plan = detail::plan_source(input, config, detail::PitchTrack::with_repair);
    cache.anchors = plan->time_map.anchors;
    cache.regions = plan->regions;
    // Output spans run parallel to `regions`, index by index. The next render uses them to find
    // where this render's audio stands, even if its own time map differs.
    for (const SampleSpan& region : plan->regions)
        cache.output_spans.push_back(SampleSpan::make(plan->time_map.forward_index(static_cast<double>(region.start)),
                                                      plan->time_map.forward_index(static_cast<double>(region.end))));
    const std::size_t n = static_cast<std::size_t>(plan->length);

    Channels buffer;
    if (usable) {
        // A handed-over cache that nobody else holds gives up its buffer; otherwise it is copied.
        // The buffers are made as mutable objects and only shared as const.
        if (owned != nullptr && owned->processed == owned->raw) owned->processed.reset();
        // When processed was the raw buffer, the reset above drops that second reference, so a
        // count of 1 means no other holder would see the buffer change. After the move
        // `previous->raw` is null; only the notes, regions, spans, anchors and bands of `previous`
        // are read from here on.
        if (owned != nullptr && owned->raw.use_count() == 1) {
            buffer = std::move(const_cast<Channels&>(*owned->raw));
            owned->raw.reset();
        } else {
            buffer = copy_channels(*previous->raw);
        }
        // The bands depend on the recording and the parameters, which `same_setting` has found
        // equal, so they carry over.
        cache.bands = previous->bands;
    } else {
        // Without a usable cache the buffer begins as the recording, extended to the planned
        // length, and every unit is rendered into it.
        for (const auto& channel : input.audio.channels) buffer.push_back(extend(channel, n));
        if (auto bands = formant_bands(input.audio, input.params, plan->regions.size()))
            cache.bands = std::make_shared<const FormantBands>(std::move(*bands));
    }
    // The previous render may have ended without bands, so they are tried again once there are
    // regions to render.
    if (!cache.bands && usable && !plan->regions.empty()) {
        if (auto bands = formant_bands(input.audio, input.params, plan->regions.size()))
            cache.bands = std::make_shared<const FormantBands>(std::move(*bands));
    }
    // The engines hear a hummed source without its hum (the plan's own to each render), and
    // the bands they split are of what they hear.
    std::shared_ptr<const FormantBands> heard_bands = cache.bands;
    if (plan->voice && heard_bands) {
        auto bands = formant_bands(*plan->voice, input.params, plan->regions.size());
        heard_bands = bands ? std::make_shared<const FormantBands>(std::move(*bands)) : nullptr;
    }

    // Units of the new render, and which of them the previous render holds unchanged.
    const auto units = detail::region_units(plan->regions, input.notes);
    // Stays false throughout when there is no usable cache, which sends every unit to the engines.
    std::vector<bool> unit_reused(units.size(), false);
    std::vector<std::vector<SampleSpan>> previous_units;
    if (usable) {
        for (const auto& unit : detail::region_units(previous->regions, previous->notes))
            previous_units.push_back(regions_of(previous->regions, unit));
        // A unit is reused only if the previous render had a unit of exactly the same spans and
        // each of its regions passes `reused`. If regions A and B formed one unit before and A now
        // stands alone, A is rendered again although its own span is unchanged.
        for (std::size_t u = 0; u < units.size(); ++u) {
            const auto spans = regions_of(plan->regions, units[u]);
            if (std::find(previous_units.begin(), previous_units.end(), spans) == previous_units.end()) continue;
            unit_reused[u] = std::all_of(spans.begin(), spans.end(), [&](const SampleSpan& region) {
                return reused(*previous, region, input.notes, plan->time_map, input.audio.sample_rate, context_seconds);
            });
        }
    }

    // Output spans that this render restores or renders; they become the list of changed spans
    // when the raw audio is also the final output.
    std::vector<SampleSpan> touched;
    if (usable) {
        // Every previous unit that is not reused whole is put back to the recording first.
        std::vector<std::vector<SampleSpan>> kept;
        for (std::size_t u = 0; u < units.size(); ++u)
            if (unit_reused[u]) kept.push_back(regions_of(plan->regions, units[u]));
        // The same call with the same arguments built `previous_units`, so `p` selects the same
        // unit in both lists. The indices are needed here to look up the output spans.
        const auto previous_unit_indices = detail::region_units(previous->regions, previous->notes);
        for (std::size_t p = 0; p < previous_units.size(); ++p) {
            if (std::find(kept.begin(), kept.end(), previous_units[p]) != kept.end()) continue;
            for (std::size_t i : previous_unit_indices[p]) {
                // The old output span is used, since that is where the old audio lies in the
                // buffer. Restoring has to come before `render_units`: a region that moved may
                // overlap its old place, and restoring later would wipe the new audio.
                const SampleSpan span = previous->output_spans[i];
                for (std::size_t c = 0; c < buffer.size() && c < input.audio.channels.size(); ++c) {
                    const auto& source = input.audio.channels[c];
                    auto& channel = buffer[c];
                    const std::int64_t from = std::max<std::int64_t>(span.start, 0);
                    // The span is cut to the buffer, and positions past the end of the recording
                    // become silence. With 1200 samples in the buffer and 1000 in the source, a
                    // span 900..1100 gets 100 source samples and then 100 zeros.
                    const std::int64_t to = std::min<std::int64_t>(span.end, static_cast<std::int64_t>(channel.size()));
                    for (std::int64_t k = from; k < to; ++k)
                        channel[static_cast<std::size_t>(k)] =
                            static_cast<std::size_t>(k) < source.size() ? source[static_cast<std::size_t>(k)] : 0.0f;
                }
                // Recorded even if the region no longer exists, because the output there has gone
                // back to the recording.
                touched.push_back(span);
            }
        }
    }

    RenderStats stats;
    stats.from_scratch = !usable;
    // One flag per note, set when the note overlaps a region rendered now. Notes held only by
    // reused units stay at 0, as their audio already carries the level matching of the earlier
    // render.
    std::vector<std::uint8_t> level_notes(input.notes.size(), 0);
    std::vector<std::size_t> to_render;
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (unit_reused[u]) {
            stats.reused += units[u].size();
            continue;
        }
        to_render.push_back(u);
        for (std::size_t i : units[u]) {
            const SampleSpan region = plan->regions[i];
            ++stats.rendered;
            touched.push_back(cache.output_spans[i]);
            for (std::size_t k = 0; k < input.notes.size(); ++k)
                if (input.notes[k].span.start < region.end && region.start < input.notes[k].span.end) level_notes[k] = 1;
        }
    }
    detail::render_units(input, *plan, units, to_render, buffer, config, heard_bands.get(), engines);

    if (config.repair.level_match) {
        zandrel_vocrest_model::AudioBuffer view_buffer;
        view_buffer.sample_rate = input.audio.sample_rate;
        // The buffer is lent to the level matching by moving it in and back out, which avoids
        // copying the samples.
        view_buffer.channels = std::move(buffer);
        repair::match_levels_of(view_buffer, detail::heard_input(input, *plan).audio, input.notes, level_notes,
                                plan->time_map, config.repair);
        buffer = std::move(view_buffer.channels);
    }
    // Only the regions rendered now are passed on; reused ones went through this step in the
    // render that made them.
    std::vector<std::size_t> rendered_regions;
    for (std::size_t u : to_render) rendered_regions.insert(rendered_regions.end(), units[u].begin(), units[u].end());
    detail::keep_hum(input, *plan, rendered_regions, buffer, 0);

    std::shared_ptr<const Channels> raw = std::make_shared<Channels>(std::move(buffer));
    // Raw is kept as it is before gain and sound shaping, so the next render can continue from it
    // without applying either twice.
    cache.raw = raw;
    cache.incremental = true;
    const auto curve = gain::gain_curve(input.notes, plan->time_map, plan->length, input.audio.sample_rate, config.gain);
    const std::int64_t total = static_cast<std::int64_t>(raw->empty() ? 0 : raw->front().size());
    // With no gain curve and an identity sound both results share one buffer. The touched spans
    // describe the change only if the previous output was its raw audio too; otherwise gain or
    // shaping that is now gone may have altered any sample, and the whole output is reported.
    if (!curve && input.sound.is_identity()) {
        cache.processed = raw;
        if (usable && previous_processed_was_raw) stats.changed = merged(std::move(touched));
        else stats.changed.push_back({0, total});
    } else {
        // A copy is shaped, because the raw buffer is already shared with the cache and must stay
        // unshaped.
        Channels processed = copy_channels(*raw);
        if (curve) {
            for (auto& channel : processed) {
                // Samples beyond the end of the curve keep their level.
                const std::size_t count = std::min(channel.size(), curve->size());
                for (std::size_t i = 0; i < count; ++i)
                    if ((*curve)[i] != 1.0f) channel[i] *= (*curve)[i];
            }
        }
        zandrel_vocrest_model::AudioBuffer shaped;
        shaped.sample_rate = input.audio.sample_rate;
        shaped.channels = std::move(processed);
        sound::apply(shaped, input.frames, input.notes, plan->time_map, input.sound, config.sound);
        cache.processed = std::make_shared<Channels>(std::move(shaped.channels));
        // Gain and shaping are applied to the full length and not tracked by region, so the whole
        // output counts as changed.
        stats.changed.push_back({0, total});
    }
    return {std::move(cache), std::move(stats)};
}

}  // namespace

// `previous` may be null and is left as it was; its buffers are copied.
CachedRender render_source_cached(const CachedInput& input, const RenderConfig& config, double context_seconds,
                                  const RenderCache* previous, const Engines& engines) {
    return render_cached(input, config, context_seconds, previous, nullptr, engines);
}

// The same cache serves as the reference to compare with and as the donor of buffers. The caller
// must treat it as spent, since its contents may have been moved out or reset.
CachedRender render_source_cached(const CachedInput& input, const RenderConfig& config, double context_seconds,
                                  RenderCache&& previous, const Engines& engines) {
    return render_cached(input, config, context_seconds, &previous, &previous, engines);
}

}  // namespace zandrel_vocrest_render::incremental
