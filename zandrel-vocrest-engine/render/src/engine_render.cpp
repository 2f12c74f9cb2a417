/*
 * Turns copied session state into audio, either all transferred sources for playback at the host's
 * rate or a short looping window of one monitored note. Both paths describe a source to the
 * renderer through input_of, which points into the copies, so these must outlive the render. For
 * monitoring, counters in MonitorShared tell whether there is a new request, and the finished
 * window goes back through the same object.
 */
#include "zandrel_vocrest_engine/engine_render.h"

#include <algorithm>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_render/monitor.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_engine {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::Source;

RenderInputs render_inputs(const zandrel_vocrest_commands::Session& session) {
    return RenderInputs{session.document, session.settings().render, session.audio};
}

std::vector<SampleSpan> ranges_from_notes(std::span<const Note> notes, std::int64_t gap) {
    std::vector<SampleSpan> spans;
    spans.reserve(notes.size());
    for (const Note& note : notes) {
        const SampleSpan edited = note.edited_span();
        // Covers both the note's old place and its new one: a span of 100 to 200 edited to 150 to
        // 260 gives 100 to 260.
        spans.push_back(SampleSpan{std::min(note.span.start, edited.start), std::max(note.span.end, edited.end)});
    }
    // Sorting follows the widening, which can move a start forward or back; the merge below
    // compares only with the last range and relies on this order.
    std::stable_sort(spans.begin(), spans.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
    std::vector<SampleSpan> merged;
    for (const SampleSpan& span : spans) {
        // Overlaps give a negative distance and join as well. With a gap of 10, 100 to 200 and 205
        // to 300 become 100 to 300.
        if (!merged.empty() && zandrel_vocrest_model::subtract_positions(span.start, merged.back().end) <= gap) {
            // The maximum matters when a span lies inside the range: 0 to 500 followed by 100 to
            // 200 must still end at 500.
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

namespace {

std::int64_t scaled(std::int64_t position, double ratio) {
    return numeric::round_to<std::int64_t>(static_cast<double>(position) * ratio);
}

// The source must have an analysis, which is dereferenced unchecked; both callers test for it
// first.
zandrel_vocrest_render::SourceInput input_of(const RenderInputs& inputs, const Source& source,
                                             const zandrel_vocrest_model::AudioBuffer& audio, bool unedited, bool preview) {
    const auto* track = inputs.document.track_of_source(source.id);
    return zandrel_vocrest_render::SourceInput{source.notes.view(),
                                               source.traced_shift ? &*source.traced_shift : nullptr,
                                               audio,
                                               source.analysis->frames,
                                               source.analysis->params,
                                               source.sound,
                                               track != nullptr ? track->formant_cents : 0.0f,
                                               unedited,
                                               preview};
}

}  // namespace

Rendered render_transferred(const RenderInputs& inputs, std::uint64_t host_rate, std::uint64_t revision) {
    Rendered rendered;
    rendered.revision = revision;
    rendered.rate = host_rate;
    const auto& document = inputs.document;
    const bool unedited = document.assignment_mode || document.compare;
    // Compare wins over assignment mode: with both on, the render is unedited but not a preview.
    const bool preview = document.assignment_mode && !document.compare;
    for (const Source& source : document.sources) {
        const auto found = inputs.audio.find(source.id);
        // Sources without audio, analysis or a host start are left out, so the result can hold
        // fewer entries than the document.
        if (found == inputs.audio.end() || !found->second || !source.analysis || !source.transfer_host_start) continue;
        const auto& audio = *found->second;
        auto output = zandrel_vocrest_render::render_source(input_of(inputs, source, audio, unedited, preview), inputs.config);
        // A render that reports no rate is taken to run at the rate of its input audio.
        const std::uint32_t rate = output.sample_rate != 0 ? output.sample_rate : audio.sample_rate;

        RenderedSource entry;
        entry.ranges = source.replace_ranges;
        entry.offset = *source.transfer_host_start;
        // The audio thread plays these: they stay plain heap vectors (render outputs are never
        // mapped, so this hands them over without a copy).
        entry.channels.reserve(output.channels.size());
        for (auto& channel : output.channels) entry.channels.push_back(std::move(channel).into_vector());
        // An unknown rate, given as 0, leaves samples and positions as they are.
        if (host_rate != 0 && rate != 0 && host_rate != rate) {
            const zandrel_vocrest_math::resample::Resampler resampler(rate, static_cast<std::uint32_t>(host_rate));
            for (auto& channel : entry.channels) channel = resampler.process(channel);
            const double ratio = static_cast<double>(host_rate) / static_cast<double>(rate);
            // Positions take the same ratio as the samples to stay aligned: from 44100 to 48000,
            // an offset of 88200 becomes 96000.
            entry.offset = scaled(entry.offset, ratio);
            for (auto& range : entry.ranges) range = SampleSpan::make(scaled(range.start, ratio), scaled(range.end, ratio));
        }
        rendered.sources.push_back(std::move(entry));
    }
    return rendered;
}

bool render_pending(MonitorShared& monitor, Guarded<zandrel_vocrest_commands::Session>& session) {
    // The lock is a temporary inside the lambda, released once the copies are made and before
    // rendering begins. The rate of 0 turns conversion off.
    return render_pending(monitor, [&session] { return render_inputs(*session.lock()); }, 0);
}

bool render_pending(MonitorShared& monitor, const std::function<RenderInputs()>& copy, std::uint32_t output_rate) {
    if (!monitor.is_active()) return false;
    // The count is read before the request's fields, so a change arriving in between differs from
    // the stored count and is rendered at the next look.
    const std::uint64_t changes = monitor.change_count.load(std::memory_order_acquire);
    // The request is marked as handled before any work, so one that fails further down is not
    // tried again until the count changes.
    if (monitor.rendered_change_count.exchange(changes, std::memory_order_acq_rel) == changes) return false;
    const std::uint64_t note_id = monitor.note_id.load(std::memory_order_relaxed);
    // Read before the render and handed over with the window, because the request can move on
    // meanwhile.
    const std::uint64_t generation = monitor.generation.load(std::memory_order_acquire);
    const float value = monitor.value.load(std::memory_order_relaxed);

    const RenderInputs inputs = copy();
    const auto& document = inputs.document;
    if (!document.prefs.monitor_when_editing) return false;
    const auto found = document.find_note(note_id);
    // The note may no longer be in the document copied just now.
    if (!found) return false;
    const Source* source = document.source(found->source);
    const auto audio = inputs.audio.find(found->source);
    if (source == nullptr || audio == inputs.audio.end() || !audio->second || !source->analysis) return false;

    const double rate = audio->second->sample_rate;
    const std::int64_t length = numeric::saturating_cast<std::int64_t>(monitor.window_ms * 0.001 * rate);
    std::int64_t fade = numeric::saturating_cast<std::int64_t>(monitor.loop_fade_ms * 0.001 * rate);
    // The fade takes at most half the window; a window of 24000 samples allows 12000.
    fade = std::min(fade, length / 2);
    if (fade < 1) fade = 0;

    const Note& note = *found->note;
    const SampleSpan window = zandrel_vocrest_render::monitor::window_of(note, length);
    // The render runs fade samples past the window's end; this tail is what the loop crossfade
    // below consumes.
    auto channels = zandrel_vocrest_render::monitor::render_note_window(
        input_of(inputs, *source, *audio->second, false, false), note, window.start,
        zandrel_vocrest_model::add_positions(window.end, fade), inputs.config, value);
    if (channels.size() > 2) channels.resize(2);
    const std::int64_t kept = window.length();
    for (auto& channel : channels) {
        const std::int64_t size = static_cast<std::int64_t>(channel.size());
        // If the render came back short, the crossfade shrinks to the tail there is, down to none.
        const std::int64_t k = std::max<std::int64_t>(std::min(fade, size - kept), 0);
        for (std::int64_t i = 0; i < k; ++i) {
            const float w = zandrel_vocrest_math::window::raised_cosine(static_cast<float>(i) / static_cast<float>(k));
            // The tail continues the last kept sample, so blending it into the head lets the
            // loop's end run on into its start. With 24000 kept and a fade of 480, sample 0 mixes
            // with 24000 and sample 479 with 24479.
            channel[static_cast<std::size_t>(i)] =
                (1.0f - w) * channel[static_cast<std::size_t>(kept + i)] + w * channel[static_cast<std::size_t>(i)];
        }
        // The tail now lives on in the head and is cut off.
        if (size > kept) channel.resize(static_cast<std::size_t>(kept));
    }
    if (channels.empty() || channels.front().empty()) return false;
    const auto audio_rate = static_cast<std::uint32_t>(rate);
    // Conversion comes after the crossfade, whose lengths are counted at the audio's own rate.
    if (output_rate != 0 && audio_rate != 0 && output_rate != audio_rate) {
        const zandrel_vocrest_math::resample::Resampler resampler(audio_rate, output_rate);
        for (auto& channel : channels) channel = resampler.process(channel);
    }
    monitor.publish_window(std::move(channels), generation);
    return true;
}

}  // namespace zandrel_vocrest_engine
