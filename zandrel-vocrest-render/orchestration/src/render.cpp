#include "zandrel_vocrest_render/render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source_plan.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_render/preview.h"
#include "zandrel_vocrest_render/region_render.h"
#include "zandrel_vocrest_render/regions.h"
#include "zandrel_vocrest_render/resample.h"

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

zandrel_vocrest_model::ChannelSamples extend(std::span<const float> samples, std::size_t length) {
    zandrel_vocrest_model::ChannelSamples out(samples);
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

zandrel_vocrest_math::Error non_finite_after(std::string_view stage) {
    return zandrel_vocrest_math::Error{"render: the " + std::string(stage) + " gave samples that are not finite"};
}

namespace {

/// Whether every sample of `audio` is finite.
bool all_finite(const AudioBuffer& audio) {
    for (const auto& channel : audio.channels) {
        // A window in a file mapping is read past a block at a time.
        zandrel_vocrest_math::mapped_pages::ReleaseBehind passed(channel);
        for (std::size_t i = 0; i < channel.size(); ++i) {
            if (!std::isfinite(channel[i])) return false;
            if ((i & 0xffff) == 0xffff) passed.passed(i + 1);
        }
    }
    return true;
}

/// A sink that appends every window to `output`, which ends as the whole render.
WindowSink collect_into(AudioBuffer& output) {
    return [&output](AudioBuffer& window, std::int64_t start, std::int64_t total) {
        if (start == 0) {
            output = std::move(window);
            if (static_cast<std::int64_t>(output.frames()) < total)
                for (auto& channel : output.channels) channel.reserve(static_cast<std::size_t>(total));
            return;
        }
        for (std::size_t c = 0; c < output.channels.size() && c < window.channels.size(); ++c)
            output.channels[c].insert(output.channels[c].end(), window.channels[c].begin(), window.channels[c].end());
    };
}

/// A sink that keeps frames [from, to) of a render (held to its total) in `output`, whose first
/// frame is render frame `from`; the frames a skipped window would have held stay silent.
WindowSink collect_span(AudioBuffer& output, std::int64_t from, std::int64_t to) {
    return [&output, from, to](AudioBuffer& window, std::int64_t start, std::int64_t total) {
        const std::int64_t end = std::min(to, total);
        if (output.channels.empty()) {
            output.sample_rate = window.sample_rate;
            output.channels.assign(window.channels.size(),
                                   zandrel_vocrest_model::ChannelSamples(static_cast<std::size_t>(std::max<std::int64_t>(end - from, 0))));
        }
        const std::int64_t first = std::max(start, from);
        const std::int64_t last = std::min(zandrel_vocrest_model::add_positions(start, static_cast<std::int64_t>(window.frames())), end);
        if (last <= first) return;
        for (std::size_t c = 0; c < output.channels.size() && c < window.channels.size(); ++c)
            std::copy(window.channels[c].begin() + (first - start), window.channels[c].begin() + (last - start),
                      output.channels[c].begin() + (first - from));
    };
}

bool audible(const zandrel_vocrest_model::Track& track, bool any_solo) {
    return !track.muted && (!any_solo || track.solo);
}

/// The borrowed inputs of a clip's source render.
SourceInput source_input(const Document& document, const zandrel_vocrest_model::Source& source,
                         const zandrel_vocrest_model::Track& track, const AudioBuffer& audio) {
    return SourceInput{source.notes.view(),
                       source.traced_shift ? &*source.traced_shift : nullptr,
                       audio,
                       source.analysis->frames,
                       source.analysis->params,
                       source.sound,
                       track.formant_cents,
                       document.assignment_mode || document.compare,
                       document.assignment_mode && !document.compare};
}

float clip_gain(const zandrel_vocrest_model::Track& track, float reference) {
    const float level = track.editable ? 1.0f : db_to_gain(track.editing_mix_db) * reference;
    return level * db_to_gain(track.gain_db);
}

/// A clip's audio placed in the mix: `length` frames from `offset` at mix frame `dst_start`.
struct Placed {
    std::shared_ptr<const AudioBuffer> audio;
    std::int64_t dst_start = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    float gain = 1.0f;
    float pan = 0.0f;
};

/// The checkpoints kept of `source` on `track`, bound to the audio it renders from (none
/// without a keeper).
SourceCheckpoints* kept_for(DocumentCheckpoints* checkpoints, const zandrel_vocrest_model::Track& track,
                            std::uint32_t source, const zandrel_vocrest_model::SharedAudioBuffer& audio) {
    if (checkpoints == nullptr) return nullptr;
    SourceCheckpoints* kept = checkpoints->of(track, source);
    kept->planning.bind(audio);
    return kept;
}

/// The mix of `placed` over `frames` frames, made and passed to `sink` a window of about
/// `window_frames` (0: the default) at a time; the sums are those of one whole mix.
zandrel_vocrest_math::Result<void> mix_windows(const std::vector<Placed>& placed, std::int64_t frames, std::uint32_t rate,
                                               std::size_t channels, std::int64_t window_frames, const WindowSink& sink) {
    const std::int64_t step = std::max<std::int64_t>(window_frames > 0 ? window_frames : default_window_frames(rate), 1);
    std::int64_t w0 = 0;
    do {
        const std::int64_t w1 = std::min(frames, zandrel_vocrest_model::add_positions(w0, step));
        AudioBuffer window = AudioBuffer::silent(rate, channels, static_cast<std::size_t>(std::max<std::int64_t>(w1 - w0, 0)));
        for (const Placed& clip : placed)
            mix_into(window, *clip.audio, zandrel_vocrest_model::subtract_positions(clip.dst_start, w0), clip.offset,
                     clip.length, clip.gain, clip.pan);
        if (!all_finite(window)) return zandrel_vocrest_math::fail(non_finite_after("track mix"));
        sink(window, w0, frames);
        w0 = w1;
    } while (w0 < frames);
    return {};
}

/// Streams the render of a document whose only audible clip is `clip`, when the clip's render
/// lines up with the mix sample for sample (`mix_in_place`): each window is scaled in place and
/// passed on. False, with nothing passed, when it does not line up.
std::optional<zandrel_vocrest_math::Result<void>> stream_single_clip(
    const Document& document, const SourceAudio& source_audio, SampleSpan range, std::size_t out_channels,
    const RenderConfig& config, const Engines& engines, const WindowSink& sink, std::int64_t window_frames,
    DocumentCheckpoints* checkpoints) {
    const bool any_solo = std::any_of(document.tracks.begin(), document.tracks.end(),
                                      [](const auto& track) { return track.solo; });
    const zandrel_vocrest_model::Track* only_track = nullptr;
    const zandrel_vocrest_model::Clip* only_clip = nullptr;
    for (const auto& track : document.tracks) {
        if (!audible(track, any_solo)) continue;
        for (const auto& clip : track.clips) {
            if (document.source(clip.source) == nullptr) continue;
            if (only_clip != nullptr) return std::nullopt;
            only_track = &track;
            only_clip = &clip;
        }
    }
    if (only_clip == nullptr) return std::nullopt;
    const auto* source = document.source(only_clip->source);
    if (!source->analysis || source->audio_missing || !source_audio) return std::nullopt;
    const zandrel_vocrest_model::SharedAudioBuffer audio = source_audio(only_clip->source);
    if (!audio || audio->channels.size() != out_channels) return std::nullopt;
    const std::int64_t frames = std::max<std::int64_t>(range.length(), 0);
    const std::int64_t dst_start = zandrel_vocrest_model::subtract_positions(only_clip->position, range.start);
    if (dst_start != 0 || only_clip->offset != 0 || only_clip->length < frames) return std::nullopt;

    const float gain = clip_gain(*only_track, reference_gain(config.editing_mix));
    const float pan = only_track->pan;
    // The mix is the render's first `frames` frames scaled (`mix_into` on silence), followed by
    // silence where the render is shorter. A render whose channels differ from the mix's is
    // collected whole and mixed as any other clip.
    AudioBuffer rendered;
    std::optional<zandrel_vocrest_math::Error> mixed_fault;
    bool collecting = false;
    std::int64_t passed = 0;
    const WindowSink collect = collect_into(rendered);
    // A span that is not the whole document renders only the windows it reaches into.
    const bool whole = range.start == 0 && range.end >= document.length();
    auto made = render_source_windows(
        source_input(document, *source, *only_track, *audio), config, engines,
        [&](AudioBuffer& window, std::int64_t start, std::int64_t total) {
            if (start == 0) collecting = window.channels.size() != out_channels;
            if (collecting) return collect(window, start, total);
            if (start >= frames) return;
            if (start > passed) {
                // A window the render skipped (it lies outside the span): silence in its place.
                AudioBuffer gap = AudioBuffer::silent(document.sample_rate, out_channels, static_cast<std::size_t>(start - passed));
                sink(gap, passed, frames);
            }
            const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(window.frames()), frames - start);
            for (auto& channel : window.channels) channel.resize(static_cast<std::size_t>(count));
            mix_in_place(window, out_channels, count, 0, 0, count, gain, pan);
            if (!mixed_fault && !all_finite(window)) mixed_fault = non_finite_after("track mix");
            if (mixed_fault) return;
            window.sample_rate = document.sample_rate;
            sink(window, start, frames);
            passed = start + count;
        },
        window_frames, whole ? std::nullopt : std::optional<SampleSpan>(SampleSpan::make(0, frames)),
        kept_for(checkpoints, *only_track, only_clip->source, audio));
    if (!made) return made;
    if (mixed_fault) return zandrel_vocrest_math::Result<void>(zandrel_vocrest_math::fail(std::move(*mixed_fault)));
    if (collecting) {
        const std::vector<Placed> only{
            Placed{std::make_shared<const AudioBuffer>(std::move(rendered)), dst_start, only_clip->offset, only_clip->length, gain, pan}};
        return mix_windows(only, frames, document.sample_rate, out_channels, window_frames, sink);
    }
    if (passed < frames || frames == 0) {
        AudioBuffer rest = AudioBuffer::silent(document.sample_rate, out_channels, static_cast<std::size_t>(frames - passed));
        sink(rest, passed, frames);
    }
    return zandrel_vocrest_math::Result<void>{};
}

}  // namespace

std::int64_t default_window_frames(std::uint32_t rate) { return std::int64_t{30} * std::max<std::uint32_t>(rate, 1); }

AudioBuffer render_document(const Document& document, const SourceAudio& source_audio, std::optional<SampleSpan> span,
                            std::size_t channels, const RenderConfig& config, const Engines& engines) {
    AudioBuffer output;
    // Never fails: a render cut short by a stage's fault gives what it passed.
    (void)render_document_windows(document, source_audio, span, channels, config, engines, collect_into(output));
    return output;
}

zandrel_vocrest_math::Result<void> render_document_windows(const Document& document, const SourceAudio& source_audio,
                             std::optional<SampleSpan> span, std::size_t channels, const RenderConfig& config,
                             const Engines& engines, const WindowSink& sink, std::int64_t window_frames,
                             DocumentCheckpoints* checkpoints) {
    SampleSpan range = span ? *span : SampleSpan::make(0, document.length());
    if (range.length() > max_render_frames) range.end = zandrel_vocrest_model::add_positions(range.start, max_render_frames);
    const std::int64_t frames = std::max<std::int64_t>(range.length(), 0);
    const std::size_t out_channels = std::max<std::size_t>(channels, 1);
    if (auto streamed = stream_single_clip(document, source_audio, range, out_channels, config, engines, sink,
                                           window_frames, checkpoints))
        return std::move(*streamed);
    // Each audible clip's audio (its source's render, made once per track and source) is held,
    // and the mix is made and passed on a window at a time: the memory a mix takes is that of
    // its sources' renders and one window, however far out a clip lies.
    std::vector<Placed> placed;
    const bool any_solo = std::any_of(document.tracks.begin(), document.tracks.end(),
                                      [](const auto& track) { return track.solo; });
    const float reference = reference_gain(config.editing_mix);
    // A span given renders of each source only the frames its clips play inside the span.
    const bool whole = !span.has_value();
    // The source frames [first, last) that `clip` plays inside the range (first >= last: none).
    const auto heard_frames = [&range](const zandrel_vocrest_model::Clip& clip) {
        const std::int64_t skip = std::max<std::int64_t>(zandrel_vocrest_model::subtract_positions(range.start, clip.position), 0);
        const std::int64_t first = zandrel_vocrest_model::add_positions(clip.offset, skip);
        const std::int64_t last = std::min(zandrel_vocrest_model::add_positions(clip.offset, clip.length),
                                           zandrel_vocrest_model::add_positions(
                                               clip.offset, zandrel_vocrest_model::subtract_positions(range.end, clip.position)));
        return SampleSpan{first, last};
    };
    for (const auto& track : document.tracks) {
        if (!audible(track, any_solo)) continue;
        // Each source's render of this track, beginning at its source frame `first`.
        struct Made {
            std::uint32_t source = 0;
            std::int64_t first = 0;
            std::shared_ptr<const AudioBuffer> audio;
        };
        std::vector<Made> renders;
        for (const auto& clip : track.clips) {
            const auto* source = document.source(clip.source);
            if (source == nullptr) continue;
            const zandrel_vocrest_model::SharedAudioBuffer audio = source_audio ? source_audio(clip.source) : nullptr;
            if (!audio) continue;
            // Sources without analysis (or whose audio is missing) are mixed as they are.
            std::shared_ptr<const AudioBuffer> mixed = audio;
            std::int64_t first = 0;
            if (source->analysis && !source->audio_missing) {
                auto known = std::find_if(renders.begin(), renders.end(), [&](const Made& r) { return r.source == clip.source; });
                if (known == renders.end()) {
                    auto rendered = std::make_shared<AudioBuffer>();
                    const SourceInput input = source_input(document, *source, track, *audio);
                    zandrel_vocrest_math::Result<void> made;
                    std::int64_t from = 0;
                    if (whole) {
                        made = render_source_windows(input, config, engines, collect_into(*rendered));
                    } else {
                        // Every clip of the source on this track: the frames they play, joined.
                        std::optional<SampleSpan> heard;
                        for (const auto& other : track.clips) {
                            if (other.source != clip.source) continue;
                            const SampleSpan frames = heard_frames(other);
                            if (frames.end <= frames.start) continue;
                            heard = heard ? SampleSpan{std::min(heard->start, frames.start), std::max(heard->end, frames.end)}
                                          : frames;
                        }
                        if (heard) {
                            from = heard->start;
                            made = render_source_windows(input, config, engines, collect_span(*rendered, heard->start, heard->end),
                                                         window_frames, heard,
                                                         kept_for(checkpoints, track, clip.source, audio));
                        }
                    }
                    if (!made) return made;
                    renders.push_back(Made{clip.source, from, std::move(rendered)});
                    known = renders.end() - 1;
                }
                mixed = known->audio;
                first = known->first;
            }
            placed.push_back(Placed{std::move(mixed), zandrel_vocrest_model::subtract_positions(clip.position, range.start),
                                    zandrel_vocrest_model::subtract_positions(clip.offset, first), clip.length,
                                    clip_gain(track, reference), track.pan});
        }
    }
    return mix_windows(placed, frames, document.sample_rate, out_channels, window_frames, sink);
}

AudioBuffer render_source(const SourceInput& input, const RenderConfig& config, const Engines& engines) {
    AudioBuffer output;
    // Never fails: a render cut short by a stage's fault gives what it passed.
    (void)render_source_windows(input, config, engines, collect_into(output));
    return output;
}

namespace {

/// The window starts of a render of `length` frames: about `target` frames apart, each cut at
/// a position that no span of `busy` holds inside it (a span may start or end there).
std::vector<std::int64_t> window_starts(std::vector<SampleSpan> busy, std::int64_t length, std::int64_t target) {
    std::sort(busy.begin(), busy.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
    std::vector<std::int64_t> starts{0};
    // Cuts inside the free stretch [from, to], as late as the target allows.
    auto cut_within = [&](std::int64_t from, std::int64_t to) {
        while (true) {
            const std::int64_t at = std::max(zandrel_vocrest_model::add_positions(starts.back(), target), from);
            if (at > to || at >= length) return;
            starts.push_back(at);
        }
    };
    std::int64_t free_from = 0;
    for (const SampleSpan& span : busy) {
        cut_within(free_from, span.start);
        free_from = std::max(free_from, span.end);
    }
    cut_within(free_from, length);
    return starts;
}

/// Output span [start, end) of `span` in source samples, held to 0..`length`.
SampleSpan output_span(const TimeMap& time_map, SampleSpan span, std::int64_t length) {
    const std::int64_t start = std::clamp<std::int64_t>(time_map.forward_index(static_cast<double>(span.start)), 0, length);
    const std::int64_t end = std::clamp<std::int64_t>(time_map.forward_index(static_cast<double>(span.end)), start, length);
    return SampleSpan{start, end};
}

}  // namespace

zandrel_vocrest_math::Result<void> render_source_windows(const SourceInput& input, const RenderConfig& config,
                                                         const Engines& engines, const WindowSink& sink,
                                                         std::int64_t window_frames, std::optional<SampleSpan> wanted,
                                                         SourceCheckpoints* checkpoints) {
    if (input.unedited) {
        if (input.preview) {
            if (auto shown = preview::render(input, config, engines)) {
                const auto total = static_cast<std::int64_t>(shown->frames());
                sink(*shown, 0, total);
                return {};
            }
        }
        AudioBuffer copy = input.audio;
        const auto total = static_cast<std::int64_t>(copy.frames());
        sink(copy, 0, total);
        return {};
    }
    // What planning found before is read when it was found in this very audio.
    KeptPlanning* kept_planning = nullptr;
    const zandrel_vocrest_model::SharedAudioBuffer planned_audio =
        checkpoints != nullptr ? checkpoints->planning.audio.lock() : nullptr;
    if (planned_audio.get() == &input.audio) kept_planning = &checkpoints->planning;
    const auto plan = detail::plan_source(input, config, detail::PitchTrack::with_repair, kept_planning);
    const std::int64_t source_frames = static_cast<std::int64_t>(input.audio.frames());
    const std::int64_t n = plan->length;
    const TimeMap& time_map = plan->time_map;

    // Material that the time map moved away from the start, or past a shortened end, is silenced.
    std::int64_t lead = 0;
    std::int64_t tail = source_frames;
    if (!time_map.is_identity()) {
        lead = std::max<std::int64_t>(time_map.forward_index(0.0), 0);
        tail = std::max<std::int64_t>(time_map.forward_index(static_cast<double>(source_frames)), 0);
    }

    const SourceInput heard = detail::heard_input(input, *plan);
    const auto bands = formant_bands(heard.audio, input.params, plan->regions.size());
    const auto units = detail::region_units(plan->regions, input.notes);
    // Checkpoints of regions that an edit ended are let go (the kept ones survive edits).
    if (checkpoints != nullptr)
        std::erase_if(checkpoints->regions, [&](const auto& region) {
            return !std::binary_search(plan->regions.begin(), plan->regions.end(), SampleSpan{region.first, region.first},
                                       [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
        });
    // The voice without the hum is made anew from the audio, the regions and the map.
    const bool voice_kept = checkpoints != nullptr && plan->voice &&
                            checkpoints->voice_regions == plan->regions && checkpoints->voice_anchors == time_map.anchors;
    if (checkpoints != nullptr && plan->voice && !voice_kept) {
        checkpoints->regions.clear();
        checkpoints->voice_regions = plan->regions;
        checkpoints->voice_anchors = time_map.anchors;
    }

    // What must not be cut: each group of regions (they render over one another) and each note
    // level matching measures over its whole output span.
    std::vector<SampleSpan> unit_spans(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
        SampleSpan whole = output_span(time_map, plan->regions[units[u].front()], n);
        for (std::size_t i : units[u]) {
            const SampleSpan span = output_span(time_map, plan->regions[i], n);
            whole = SampleSpan{std::min(whole.start, span.start), std::max(whole.end, span.end)};
        }
        unit_spans[u] = whole;
    }
    // The sound editor's shaping measures the whole output (the dynamics' reference level, the
    // spectral frames), so with settings that change the audio the render is one window.
    const bool shaped = !input.sound.is_identity();
    const std::int64_t target =
        shaped ? std::max<std::int64_t>(n, 1)
               : std::max<std::int64_t>(window_frames > 0 ? window_frames : default_window_frames(input.audio.sample_rate), 1);

    // A region alone in its group that is longer than a window and whose engine hands its
    // render on in parts (the whole take after a pitch correction, say) is passed on part by
    // part into the windows it covers, so that windows may be cut inside it.
    const NoteIndex note_index(input.notes);
    std::vector<std::optional<RegionChoice>> in_parts(units.size());
    std::vector<std::size_t> streamed;
    std::vector<SampleSpan> busy;
    // A new choice of a region streamed in parts (made after an edit of its notes) is kept for
    // the windows that follow beside the render: keeping it copies every note the region reads,
    // which for a region over a long take is worth not waiting for.
    std::vector<std::size_t> keep_after;
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (!shaped && units[u].size() == 1 && unit_spans[u].length() > target) {
            const SampleSpan region = plan->regions[units[u].front()];
            std::optional<RegionChoice> choice = kept_choice(input, region.start, region.end, config, &note_index);
            const bool made = !choice;
            if (made) choice = new_choice(input, region.start, region.end, config, &note_index);
            if (renders_in_parts(input, *choice)) {
                in_parts[u] = std::move(choice);
                streamed.push_back(u);
                if (made) keep_after.push_back(u);
                continue;
            }
            if (made) keep_choice(input, region.start, region.end, config, *choice, &note_index);
        }
        busy.push_back(unit_spans[u]);
    }
    std::optional<zandrel_vocrest_math::SideThread<void>> keeping;
    if (!keep_after.empty())
        keeping.emplace([&] {
            for (const std::size_t u : keep_after) {
                const SampleSpan region = plan->regions[units[u].front()];
                keep_choice(input, region.start, region.end, config, *in_parts[u], &note_index);
            }
        }, "zv-keep-choice");
    // A region streamed in parts that holds nothing of the wanted span is not rendered.
    const auto reaches = [&wanted](const SampleSpan& span) {
        return !wanted || (span.start < wanted->end && wanted->start < span.end);
    };
    std::erase_if(streamed, [&](std::size_t u) { return !reaches(unit_spans[u]); });
    std::sort(streamed.begin(), streamed.end(),
              [&](std::size_t a, std::size_t b) { return unit_spans[a].start < unit_spans[b].start; });
    std::vector<SampleSpan> note_spans(input.notes.size());
    for (std::size_t i = 0; i < input.notes.size(); ++i) {
        note_spans[i] = output_span(time_map, input.notes[i].span, n);
        if (config.repair.level_match && repair::level_matched(input.notes[i])) busy.push_back(note_spans[i]);
    }
    const std::vector<std::int64_t> starts = window_starts(std::move(busy), n, target);

    // The window being made: output positions w0 ... w1 - 1 of window `w`.
    std::vector<std::size_t> which;
    std::vector<std::uint8_t> include(input.notes.size(), 0);
    std::size_t w = 0;
    std::int64_t w0 = 0, w1 = 0;
    AudioBuffer window;
    // The first stage that left a sample that is not finite; no window is passed after it.
    std::optional<std::string_view> fault;
    auto check = [&](std::string_view stage) {
        if (!fault && !all_finite(window)) fault = stage;
    };
    // A span belongs to the window that holds its start (the last one also those at the end).
    auto inside = [&](const SampleSpan& span) { return span.start >= w0 && (span.start < w1 || w + 1 == starts.size()); };
    // Whether window `index` holds a frame of the wanted span: only those are rendered and passed.
    auto needed = [&](std::size_t index) {
        const std::int64_t end = index + 1 == starts.size() ? n : starts[index + 1];
        return reaches(SampleSpan{starts[index], end});
    };
    auto open = [&](std::size_t index) {
        w = index;
        w0 = starts[w];
        w1 = w + 1 == starts.size() ? n : starts[w + 1];
        window = AudioBuffer{};
        window.sample_rate = input.audio.sample_rate;
        window.channels.reserve(input.audio.channels.size());
        for (const auto& channel : input.audio.channels) {
            const std::int64_t size = static_cast<std::int64_t>(channel.size());
            // A window that a group of regions holds longer than a window (one harmonic region
            // over a whole take) lives, when long, in a file mapping as decoded audio does: of it
            // only what the engines wrote or read lately stays resident.
            zandrel_vocrest_model::ChannelSamples samples;
            const auto length = static_cast<std::size_t>(std::max<std::int64_t>(w1 - w0, 0));
            if (w1 - w0 > target) samples.allow_mapping();
            samples.reserve(length);
            // Filled a block at a time. The copy runs far faster than the background releaser:
            // when the window or the take is mapped, each block written and each block of the
            // take read is handed back at once, so that the fill holds a block or two resident.
            constexpr std::size_t fill_block = zandrel_vocrest_math::mapped_pages::run_step;
            zandrel_vocrest_math::mapped_pages::ReleaseBehind written(std::span<const float>(samples.data(), length),
                                                                      fill_block);
            zandrel_vocrest_math::mapped_pages::ReleaseBehind read(channel, fill_block);
            for (std::size_t at = 0; at < length; at += fill_block) {
                const std::size_t count = std::min(fill_block, length - at);
                const std::int64_t from = w0 + static_cast<std::int64_t>(at);
                const std::int64_t copied = std::clamp<std::int64_t>(size - from, 0, static_cast<std::int64_t>(count));
                samples.insert(samples.end(), channel.begin() + from, channel.begin() + from + copied);
                samples.resize(at + count, 0.0f);
                written.passed(at + count);
                if (copied > 0) read.passed(static_cast<std::size_t>(from + copied));
            }
            samples.shrink_to_fit();
            const auto zero = [&](std::int64_t from, std::int64_t to) {
                from = std::max(from, w0);
                to = std::min(to, w1);
                if (to > from) std::fill(samples.begin() + (from - w0), samples.begin() + (to - w0), 0.0f);
            };
            if (!time_map.is_identity()) {
                zero(0, std::min(n, lead));
                zero(tail, std::min(n, source_frames));
            }
            window.channels.push_back(std::move(samples));
        }
        which.clear();
        if (needed(w))
            for (std::size_t u = 0; u < units.size(); ++u)
                if (!in_parts[u] && inside(unit_spans[u])) which.push_back(u);
        detail::render_units(input, *plan, units, which, window.channels, config, bands ? &*bands : nullptr, engines, w0);
    };
    auto close = [&] {
        if (!needed(w)) return;
        check("resynthesis");
        if (config.repair.level_match) {
            for (std::size_t i = 0; i < include.size(); ++i) include[i] = inside(note_spans[i]) ? 1 : 0;
            repair::match_levels_of(window, heard.audio, input.notes, include, time_map, config.repair, w0);
            check("level matching");
        }
        if (plan->voice) {
            std::vector<std::size_t> here;
            for (std::size_t u = 0; u < units.size(); ++u)
                if (inside(unit_spans[u]) || (in_parts[u] && unit_spans[u].start < w1 && w0 < unit_spans[u].end))
                    here.insert(here.end(), units[u].begin(), units[u].end());
            detail::keep_hum(input, *plan, here, window.channels, w0);
        }
        if (auto curve = gain::gain_curve(input.notes, time_map, n, input.audio.sample_rate, config.gain,
                                          SampleSpan{w0, w1})) {
            for (auto& channel : window.channels) {
                const std::size_t count = std::min(channel.size(), curve->size());
                for (std::size_t i = 0; i < count; ++i)
                    if ((*curve)[i] != 1.0f) channel[i] *= (*curve)[i];
            }
            check("note gain");
        }
        if (shaped) {
            sound::apply(window, input.frames, input.notes, time_map, input.sound, config.sound);
            check("sound editor");
        }
        if (fault) return;
        // A window held longer than a window is passed on a window at a time, from the heap, so
        // that no sink holds or sweeps more than a window.
        const auto frames = static_cast<std::int64_t>(window.frames());
        if (frames <= target) return sink(window, w0, n);
        for (std::int64_t at = 0; at < frames; at += target) {
            const std::int64_t count = std::min(target, frames - at);
            AudioBuffer slice;
            slice.sample_rate = window.sample_rate;
            for (const auto& channel : window.channels) {
                slice.channels.emplace_back(std::span<const float>(channel).subspan(static_cast<std::size_t>(at),
                                                                                     static_cast<std::size_t>(count)));
                channel.release(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
            }
            sink(slice, w0 + at, n);
        }
    };
    // A region rendered in parts writes each part into the windows it falls in, passing on every
    // window it completes (the windows it covers hold no other group and no cut level-matched note).
    auto write_part = [&](std::int64_t at, std::span<const float> part) {
        while (!part.empty()) {
            while (at >= w1 && w + 1 < starts.size()) {
                close();
                // Windows that hold nothing wanted and that the part starts past are not made
                // (a render resumed deep in a region starts its parts there).
                std::size_t to = w + 1;
                while (to + 1 < starts.size() && !needed(to) && starts[to + 1] <= at) ++to;
                open(to);
            }
            if (at < w0 || at >= w1) return;
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(part.size()), w1 - at));
            std::copy_n(part.begin(), count, window.channels[0].begin() + (at - w0));
            at += static_cast<std::int64_t>(count);
            part = part.subspan(count);
        }
    };

    // A region streamed in parts is walked no further than the end of the last wanted window.
    std::int64_t parts_until = n;
    if (wanted) {
        const auto after = std::lower_bound(starts.begin(), starts.end(), wanted->end);
        if (after != starts.end()) parts_until = *after;
    }
    std::size_t next_streamed = 0;
    for (std::size_t index = 0; index < starts.size() && !fault; index = w + 1) {
        // A window outside the wanted span is skipped, unless a region streamed into later
        // windows starts in it.
        if (wanted && starts[index] >= wanted->end) break;
        if (!needed(index)) {
            const std::int64_t end = index + 1 == starts.size() ? n : starts[index + 1];
            const bool streams_here = next_streamed < streamed.size() && unit_spans[streamed[next_streamed]].start < end;
            if (!streams_here) {
                w = index;
                continue;
            }
        }
        open(index);
        while (next_streamed < streamed.size() && inside(unit_spans[streamed[next_streamed]])) {
            const std::size_t u = streamed[next_streamed++];
            const SampleSpan region = plan->regions[units[u].front()];
            resample::StreamCheckpoints* kept = nullptr;
            if (checkpoints != nullptr) {
                auto& store = checkpoints->regions[region.start];
                if (!store) store = std::make_shared<resample::StreamCheckpoints>();
                if (voice_kept) resample::same_samples_at(*store, heard.audio.channels[0]);
                kept = store.get();
            }
            if (render_region_parts(heard, *plan->view, *plan->f0_view, time_map, region.start, region.end,
                                    *in_parts[u], parts_until, config, engines, write_part, kept,
                                    wanted ? wanted->start : 0))
                ++checkpoints->resumed;
        }
        close();
    }
    if (keeping) (void)keeping->collect();
    if (fault) return zandrel_vocrest_math::fail(non_finite_after(*fault));
    return {};
}

}  // namespace zandrel_vocrest_render
