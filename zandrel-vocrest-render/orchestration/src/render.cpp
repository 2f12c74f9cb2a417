#include "zandrel_vocrest_render/render.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "source_plan.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_render/preview.h"
#include "zandrel_vocrest_render/region_render.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::units::db_to_gain;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

float reference_gain(float editing_mix) {
    const float level = editing_mix + 1.0f;
    if (level != level) return 0.0f;
    return numeric::clamp(level, 0.0f, 2.0f);
}

std::vector<float> extend(std::span<const float> samples, std::size_t length) {
    std::vector<float> out(samples.begin(), samples.end());
    if (out.size() < length) out.resize(length, 0.0f);
    return out;
}

std::vector<SampleSpan> sibilant_spans(std::span<const Note> notes) {
    std::vector<SampleSpan> spans;
    for (const Note& note : notes) {
        const auto& ranges = note.edits.assignment.sibilant_ranges;
        const std::vector<SampleSpan>& own = ranges ? *ranges : note.analysed.sibilants;
        spans.insert(spans.end(), own.begin(), own.end());
    }
    return spans;
}

namespace {

struct PanGains {
    float left = 1.0f;
    float right = 1.0f;
};

PanGains pan_gains(float pan) {
    const float p = numeric::clamp(pan != pan ? 0.0f : pan, -1.0f, 1.0f);
    return {p > 0.0f ? 1.0f - p : 1.0f, p > 0.0f ? 1.0f : 1.0f + p};
}

/// Turns `rendered` into the mix of itself into silence when it lines up with the mix sample
/// for sample (same channels and length, no offsets, the clip covering it): the same sums as
/// `mix_into` a fresh silent buffer, without a second whole buffer. False leaves it untouched.
bool mix_in_place(AudioBuffer& rendered, std::size_t channels, std::int64_t frames, std::int64_t dst_start,
                  std::int64_t src_offset, std::int64_t length, float gain, float pan) {
    if (rendered.channels.size() != channels || dst_start != 0 || src_offset != 0 || length < frames ||
        static_cast<std::int64_t>(rendered.frames()) != frames)
        return false;
    for (const auto& channel : rendered.channels)
        if (static_cast<std::int64_t>(channel.size()) != frames) return false;
    const PanGains pans = pan_gains(pan);
    for (std::size_t c = 0; c < channels; ++c) {
        const float side = c == 0 ? pans.left : pans.right;
        for (float& x : rendered.channels[c]) x = channels == 2 ? 0.0f + gain * side * x : 0.0f + gain * x;
    }
    return true;
}

}  // namespace

void mix_into(AudioBuffer& out, const AudioBuffer& src, std::int64_t dst_start, std::int64_t src_offset,
              std::int64_t length, float gain, float pan) {
    if (src.channels.empty() || out.channels.empty()) return;
    const auto [left, right] = pan_gains(pan);
    const std::int64_t src_frames = static_cast<std::int64_t>(src.frames());
    const std::int64_t out_frames = static_cast<std::int64_t>(out.frames());
    // Only the frames that lie inside both buffers are visited.
    const std::int64_t from = std::max<std::int64_t>(
        {0, zandrel_vocrest_model::subtract_positions(0, src_offset), zandrel_vocrest_model::subtract_positions(0, dst_start)});
    const std::int64_t to = std::min<std::int64_t>(
        {length, zandrel_vocrest_model::subtract_positions(src_frames, src_offset),
         zandrel_vocrest_model::subtract_positions(out_frames, dst_start)});
    const std::size_t last_src_channel = src.channels.size() - 1;
    for (std::int64_t i = from; i < to; ++i) {
        const std::size_t s = static_cast<std::size_t>(src_offset + i);
        const std::size_t d = static_cast<std::size_t>(dst_start + i);
        if (out.channels.size() == 2) {
            out.channels[0][d] += gain * left * src.channels[0][s];
            out.channels[1][d] += gain * right * src.channels[std::min<std::size_t>(1, last_src_channel)][s];
        } else {
            for (std::size_t c = 0; c < out.channels.size(); ++c)
                out.channels[c][d] += gain * src.channels[std::min(c, last_src_channel)][s];
        }
    }
}

AudioBuffer render_document(const Document& document, const SourceAudio& source_audio, std::optional<SampleSpan> span,
                            std::size_t channels, const RenderConfig& config, const Engines& engines) {
    const SampleSpan range = span ? *span : SampleSpan::make(0, document.length());
    const std::int64_t frames = std::max<std::int64_t>(range.length(), 0);
    // The mix is made once the first clip has rendered, so that it does not sit beside the
    // buffers of that render.
    const std::size_t out_channels = std::max<std::size_t>(channels, 1);
    AudioBuffer output;
    auto mix = [&]() -> AudioBuffer& {
        if (output.channels.empty())
            output = AudioBuffer::silent(document.sample_rate, out_channels, static_cast<std::size_t>(frames));
        return output;
    };
    const bool any_solo = std::any_of(document.tracks.begin(), document.tracks.end(),
                                      [](const auto& track) { return track.solo; });
    const float reference = reference_gain(config.editing_mix);
    for (const auto& track : document.tracks) {
        if (track.muted || (any_solo && !track.solo)) continue;
        for (const auto& clip : track.clips) {
            const auto* source = document.source(clip.source);
            if (source == nullptr) continue;
            const zandrel_vocrest_model::SharedAudioBuffer audio = source_audio ? source_audio(clip.source) : nullptr;
            if (!audio) continue;
            // Sources without analysis (or whose audio is missing) are mixed as they are.
            AudioBuffer rendered;
            const AudioBuffer* mixed = audio.get();
            if (source->analysis && !source->audio_missing) {
                const SourceInput input{source->notes.view(),
                                        source->traced_shift ? &*source->traced_shift : nullptr,
                                        *audio,
                                        source->analysis->frames,
                                        source->analysis->params,
                                        source->sound,
                                        track.formant_cents,
                                        document.assignment_mode || document.compare,
                                        document.assignment_mode && !document.compare};
                rendered = render_source(input, config, engines);
                mixed = &rendered;
            }
            const float level = track.editable ? 1.0f : db_to_gain(track.editing_mix_db) * reference;
            const float gain = level * db_to_gain(track.gain_db);
            const std::int64_t dst_start = zandrel_vocrest_model::subtract_positions(clip.position, range.start);
            if (output.channels.empty() && mixed == &rendered &&
                mix_in_place(rendered, out_channels, frames, dst_start, clip.offset, clip.length, gain, track.pan)) {
                output = std::move(rendered);
                output.sample_rate = document.sample_rate;
                continue;
            }
            mix_into(mix(), *mixed, dst_start, clip.offset, clip.length, gain, track.pan);
        }
    }
    return std::move(mix());
}

AudioBuffer render_source(const SourceInput& input, const RenderConfig& config, const Engines& engines) {
    if (input.unedited) {
        if (input.preview) {
            if (auto shown = preview::render(input, config, engines)) return std::move(*shown);
        }
        return input.audio;
    }
    const auto plan = detail::plan_source(input, config, detail::PitchTrack::with_repair);
    const std::int64_t source_frames = static_cast<std::int64_t>(input.audio.frames());
    const std::size_t n = static_cast<std::size_t>(plan->length);

    AudioBuffer output;
    output.sample_rate = input.audio.sample_rate;
    output.channels.reserve(input.audio.channels.size());
    for (const auto& channel : input.audio.channels) output.channels.push_back(extend(channel, n));

    // Material that the time map moved away from the start, or past a shortened end, is silenced.
    if (!plan->time_map.is_identity()) {
        const std::int64_t lead = std::max<std::int64_t>(plan->time_map.forward_index(0.0), 0);
        const std::int64_t tail =
            std::max<std::int64_t>(plan->time_map.forward_index(static_cast<double>(source_frames)), 0);
        for (auto& channel : output.channels) {
            const std::int64_t size = static_cast<std::int64_t>(channel.size());
            std::fill(channel.begin(), channel.begin() + std::min(size, lead), 0.0f);
            const std::int64_t end = std::min(size, source_frames);
            if (end > tail) std::fill(channel.begin() + tail, channel.begin() + end, 0.0f);
        }
    }

    const auto bands = formant_bands(input.audio, input.params, plan->regions.size());
    const auto units = detail::region_units(plan->regions, input.notes);
    std::vector<std::size_t> all(units.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    detail::render_units(input, *plan, units, all, output.channels, config, bands ? &*bands : nullptr, engines);

    if (config.repair.level_match)
        repair::match_levels(output, input.audio, input.notes, plan->time_map, config.repair);

    if (auto curve = gain::gain_curve(input.notes, plan->time_map, plan->length, input.audio.sample_rate, config.gain)) {
        for (auto& channel : output.channels) {
            const std::size_t count = std::min(channel.size(), curve->size());
            for (std::size_t i = 0; i < count; ++i)
                if ((*curve)[i] != 1.0f) channel[i] *= (*curve)[i];
        }
    }
    sound::apply(output, input.frames, input.notes, plan->time_map, input.sound, config.sound);
    return output;
}

}  // namespace zandrel_vocrest_render
