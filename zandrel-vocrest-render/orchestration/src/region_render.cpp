/*
 * Renders one region of a source through the engine chosen for it and blends the result into the
 * output at the region's edges. A region's source span is first placed on the output time line
 * with a fade at each end, then each channel is rendered by a job that borrows this placement. The
 * whole-region path writes into output buffers, either directly or through a buffer per channel.
 * The part-wise path hands blended pieces to a sink. Both share the same placement and edge
 * weights.
 */
#include "zandrel_vocrest_render/region_render.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <thread>

#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_render/pitch_marks.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::window::raised_cosine;
using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Character;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::PlaybackType;
using zandrel_vocrest_model::SampleSpan;

namespace {

// Weight at `k` samples in from an edge: 0 before the offset, then a raised-cosine rise, then 1.
// With offset 10 and length 4, k = 9 gives 0, k = 12 gives raised_cosine(0.5) and k = 14 gives 1.
// A zero length means no fade at all, and the offset is then ignored.
float fade_weight(std::uint64_t k, const EdgeFade& fade) {
    if (fade.length == 0) return 1.0f;
    if (k < fade.offset) return 0.0f;
    if (k < fade.offset + fade.length)
        return raised_cosine(static_cast<float>(k - fade.offset) / static_cast<float>(fade.length));
    return 1.0f;
}

/// Where a region lands in the output and how it is blended into it at its edges.
struct RegionPlacement {
    std::int64_t out_start = 0;
    std::uint64_t length = 0;
    // Both fades count inward from their own edge: `fade_in` from the first sample, `fade_out`
    // from the last sample backwards.
    EdgeFade fade_in, fade_out;
    std::vector<SampleSpan> protected_spans;  // of the resample engine
    std::vector<harmonic::PitchReference> pitch_references;  // of the harmonic engine
};

/// The notes reaching into source positions [from, to) at the pitch their frames measured,
/// sorted by start; a note none of whose frames measured a pitch gives none.
std::vector<harmonic::PitchReference> pitch_references(std::span<const Note> notes, double from, double to) {
    std::vector<harmonic::PitchReference> references;
    for (const Note& note : notes) {
        const double start = static_cast<double>(note.span.start), end = static_cast<double>(note.span.end);
        // Half-open overlap: a note that only touches the range is left out. The negated form also
        // drops the note if a bound is NaN.
        if (!(start < to && from < end)) continue;
        const auto curve = note.analysed.curve.span();
        if (!std::any_of(curve.begin(), curve.end(), [](float v) { return std::isfinite(v); })) continue;
        // The centre is in cents on the MIDI scale, so 6900 cents becomes note 69, which is 440 Hz
        // with this tuning.
        const double f0 = zandrel_vocrest_math::units::midi_to_hz(note.analysed.centre_cents / 100.0, 440.0);
        if (f0 > 0.0 && std::isfinite(f0)) references.push_back({start, end, f0});
    }
    std::stable_sort(references.begin(), references.end(),
                     [](const harmonic::PitchReference& a, const harmonic::PitchReference& b) { return a.start < b.start; });
    return references;
}

// Settings the harmonic engine runs with for this source. The analysis margin in `place_region`
// and the engine request both take them from here, so the margin matches the window really used,
// including the tonal_high one.
harmonic::HarmonicConfig harmonic_settings_of(const SourceInput& input, const RenderConfig& config) {
    harmonic::HarmonicConfig settings = config.harmonic;
    if (input.params.playback_type == PlaybackType::tonal_high)
        settings.window_periods = settings.tonal_high_window_periods;
    return settings;
}

// `start` and `end` are source positions, and the time map turns them into output positions. If
// they map to 1200 and 3700, the length is 2500; a span that maps to nothing or backwards gets
// length 0. The length has to be known before the fades, because `join_fade` limits them by it.
RegionPlacement place_region(const SourceInput& input, const psola::SourceView& view, const TimeMap& time_map,
                             std::int64_t start, std::int64_t end, const RegionChoice& choice,
                             const RenderConfig& config) {
    RegionPlacement place;
    place.out_start = time_map.forward_index(static_cast<double>(start));
    const std::int64_t out_end = time_map.forward_index(static_cast<double>(end));
    place.length = static_cast<std::uint64_t>(std::max<std::int64_t>(out_end - place.out_start, 0));
    const bool is_harmonic = choice.engine == RenderEngine::harmonic;
    place.fade_in = join_fade(static_cast<double>(start), input.audio, view, true, place.length, config, is_harmonic);
    place.fade_out = join_fade(static_cast<double>(end), input.audio, view, false, place.length, config, is_harmonic);
    if (is_harmonic) {
        // The notes are gathered over the region widened by the engine's analysis margin, so a
        // neighbour outside the region but inside that margin still gives its pitch.
        const double margin = harmonic::analysis_margin(harmonic_settings_of(input, config), view.sample_rate());
        place.pitch_references = pitch_references(input.notes, static_cast<double>(start) - margin,
                                                  static_cast<double>(end) + margin);
    }
    if (choice.engine == RenderEngine::resample) {
        // Covers the active notes of the whole source, not only those reaching into this region.
        for (const Note& note : input.notes)
            if (is_active(note))
                place.protected_spans.push_back(
                    timemap::protected_start_span(note, input.audio.sample_rate, config.timemap));
    }
    return place;
}

/// The weight of the render against the dry source at region sample `k` (1 away from the edges).
float edge_weight(const RegionPlacement& place, std::uint64_t k) {
    // The lower of the two fades wins. In a region of 100 samples, k = 97 lies 2 samples from the
    // end, so the fade-out is read at 2. A `k` past the end reads it at 0, and the explicit
    // zero-length test is needed because `length - 1` wraps around there. std::min would return a
    // NaN first argument, so that case is taken out beforehand.
    const float w_in = fade_weight(k, place.fade_in);
    const std::uint64_t j = k > place.length - 1 || place.length == 0 ? 0 : place.length - 1 - k;
    const float w_out = fade_weight(j, place.fade_out);
    return std::isnan(w_in) ? w_out : std::min(w_in, w_out);
}

/// Rendered sample `r` at output position `pos` blended by `w` into the dry source `x` there.
float blend_dry(float r, float w, std::int64_t pos, const TimeMap& time_map, std::span<const float> x) {
    // The output position is mapped back to the source to find the dry sample, truncated to a
    // whole index. Outside the source the dry value is 0, so the fade there goes to silence. With
    // dry 0.2, render 0.6 and w 0.25 the result is 0.3.
    const std::int64_t at = numeric::saturating_cast<std::int64_t>(time_map.inverse(static_cast<double>(pos)));
    const float dry = at >= 0 && static_cast<std::uint64_t>(at) < x.size() ? x[static_cast<std::size_t>(at)] : 0.0f;
    return dry + w * (r - dry);
}

/// One channel's render of the region with its engine.
struct ChannelJob {
    // The job owns none of its data: its members are references, pointers, spans and plain
    // numbers. What they refer to must outlive each thread that runs the job.
    const SourceInput& input;
    const psola::SourceView& view;
    // The harmonic and resample requests read pitch from this view, while the PSOLA path reads it
    // from `view`. In a source plan this one may hold the repaired track.
    const psola::SourceView& f0_view;
    const TimeMap& time_map;
    const RegionChoice& choice;
    const ShiftCurves* band_curves;
    const FormantBands* bands;
    std::span<const SampleSpan> protected_spans;
    std::span<const harmonic::PitchReference> pitch_references;
    std::int64_t out_start;
    std::uint64_t length;
    const RenderConfig& config;
    const harmonic::HarmonicConfig& harmonic_settings;
    const Engines& engines;

    HarmonicRequest harmonic_request(std::size_t c) const {
        return {input.audio.channels[c], f0_view, time_map, choice.curves, out_start, length, config.psola,
                harmonic_settings, pitch_references};
    }
    resample::ContentRequest resample_request(std::size_t c) const {
        const std::span<const float> channel = input.audio.channels[c];
        return {channel,       resample::SampleWindow{channel, 0}, f0_view, time_map, choice.curves, protected_spans,
                out_start,     length,                             config.psola, config.resample};
    }

    // Renders channel `c` into a buffer of its own. An engine value other than harmonic or
    // resample falls through to the PSOLA path below, which is the only one that uses the formant
    // bands.
    std::vector<float> run(std::size_t c) const {
        const std::span<const float> channel = input.audio.channels[c];
        switch (choice.engine) {
            case RenderEngine::harmonic:
                return engines.harmonic(harmonic_request(c));
            case RenderEngine::resample:
                return engines.resample(resample_request(c));
            default: break;
        }
        const GrainSettings grains = grain_settings(input.params, config.psola);
        std::vector<float> result;
        if (bands != nullptr && band_curves != nullptr) {
            const auto& band = (*bands)[c];
            // The low band follows `band_curves` and the high band the region's own curves. Both
            // cover the same output range, so they can be added sample by sample, cut to the
            // shorter of the two.
            std::vector<float> low = engines.psola(
                {band.low, view, time_map, *band_curves, out_start, length, config.psola, grains});
            const std::vector<float> high =
                engines.psola({band.high, view, time_map, choice.curves, out_start, length, config.psola, grains});
            low.resize(std::min(low.size(), high.size()));
            for (std::size_t i = 0; i < low.size(); ++i) low[i] += high[i];
            result = std::move(low);
        } else {
            result = engines.psola({channel, view, time_map, choice.curves, out_start, length, config.psola, grains});
        }
        // Partials are reshaped before the optional correction, which therefore works on what the
        // reshaping leaves in `result`.
        engines.reshape_partials({result, channel, out_start, input.frames, time_map, choice.curves, config.partials});
        if (config.psola_correction)
            result = engines.psola_correct({result, channel, view, time_map, choice.curves, out_start, config.psola,
                                            config.harmonic, config.psola_correction_cfg});
        return result;
    }
};

}  // namespace

// The crisp share shortens or lengthens the unvoiced hop only when the playback type is complex
// too: a hop of 0.01 s with a share of 0.5 becomes 0.005 s. For other types the character has no
// effect here.
GrainSettings grain_settings(const AlgorithmParams& params, const psola::PsolaConfig& psola) {
    GrainSettings grains;
    grains.complex = params.playback_type == PlaybackType::complex;
    grains.unvoiced_hop_seconds = psola.unvoiced_hop_seconds;
    if (grains.complex && params.character == Character::crisp) grains.unvoiced_hop_seconds *= psola.crisp_hop_share;
    grains.grain_periods = params.playback_type == PlaybackType::tonal_high ? psola.tonal_high_half_periods : 1.0;
    return grains;
}

// `position` is in source samples and `region_length` in output samples. Each fade is held to half
// the region so that the two ends do not overlap, except for the one-sample minimum in very short
// regions.
EdgeFade join_fade(double position, const AudioBuffer& audio, const psola::SourceView& view, bool leading,
                   std::uint64_t region_length, const RenderConfig& config, bool harmonic) {
    const RegionConfig& regions = config.regions;
    const double audio_length = audio.channels.empty() ? 0.0 : static_cast<double>(audio.channels[0].size());
    // An empty fade gives weight 1 everywhere, so the render runs unblended up to the file's edge.
    if (regions.no_fade_at_file_edges && (leading ? position <= 0.0 : position >= audio_length)) return {};
    const double rate = audio.sample_rate;
    const std::uint64_t half = region_length / 2;
    const std::uint64_t base = std::min(numeric::saturating_cast<std::uint64_t>(regions.crossfade_seconds * rate), half);
    const double factor = harmonic ? regions.crossfade_periods : regions.voiced_crossfade_periods;
    if (!(factor > 0.0)) return {0, base};
    // The period is read one sample inside the region, not on the edge itself. Without a period,
    // the time-based length is used alone.
    const std::optional<double> period =
        view.period_at(leading ? position + 1.0 : position - 1.0, config.psola.min_f0);
    if (!period) return {0, base};
    const double p = *period;
    if (!harmonic) {
        // With a factor of 2, a period of 200, a base of 240 and half the region at 500, the fade
        // is 400 samples long.
        std::uint64_t length = numeric::saturating_cast<std::uint64_t>(factor * p);
        length = std::min(std::max(length, base), half);
        return {0, std::max<std::uint64_t>(length, 1)};
    }
    // A harmonic region's fade starts at the pitch epoch within one period of the edge.
    const double lo = leading ? position : position - p;
    const double hi = leading ? position + p : position;
    std::uint64_t offset = 0;
    if (!audio.channels.empty()) {
        // The signal reaches two periods past the searched range on both sides, so the search does
        // not run up to the signal's ends.
        const psola::EpochSignal signal = psola::epoch_signal(audio.channels[0], lo - 2.0 * p, hi + 2.0 * p, rate,
                                                              config.psola.epoch_lowpass_hz);
        if (const std::optional<double> epoch = psola::epoch_in(signal, lo, hi)) {
            const double distance = std::max(leading ? *epoch - position : position - *epoch, 0.0);
            // The samples between the edge and the epoch stay fully dry. The cap at a quarter of
            // the region leaves room for the fade: for 1000 samples the offset is at most 250, and
            // the fade then at most 500 - 250 = 250.
            offset = std::min(numeric::saturating_cast<std::uint64_t>(distance), region_length / 4);
        }
    }
    std::uint64_t length = numeric::saturating_cast<std::uint64_t>(std::max(factor * p, static_cast<double>(base)));
    length = std::min(length, half > offset ? half - offset : 0);
    // A length of 0 would make `fade_weight` return 1 at once and drop the offset, hence the
    // minimum of 1.
    return {offset, std::max<std::uint64_t>(length, 1)};
}

// No value means the PSOLA path renders each channel as one band. The cutoff is a fraction of the
// sample rate: 2400 Hz at 48000 Hz gives 0.05.
std::optional<FormantBands> formant_bands(const AudioBuffer& audio, const AlgorithmParams& params,
                                          std::size_t region_count) {
    if (region_count == 0 || !(params.formant_center_hz > 0.0f) || params.playback_type != PlaybackType::complex ||
        audio.sample_rate == 0)
        return std::nullopt;
    FormantBands bands;
    bands.reserve(audio.channels.size());
    const double cutoff = params.formant_center_hz / static_cast<double>(audio.sample_rate);
    for (const auto& channel : audio.channels) bands.push_back(zandrel_vocrest_math::filter::zero_phase_split(channel, cutoff));
    return bands;
}

void render_region(const SourceInput& input, const psola::SourceView& view, const psola::SourceView& f0_view,
                   const TimeMap& time_map, std::int64_t start, std::int64_t end,
                   std::vector<zandrel_vocrest_model::ChannelSamples>& output, const RenderConfig& config, const FormantBands* bands,
                   const Engines& engines, std::int64_t origin) {
    const RegionChoice choice = choose_region(input, start, end, config);
    std::optional<ShiftCurves> band_curves;
    if (bands != nullptr && choice.engine == RenderEngine::psola) {
        // The low band's curves are made from a copy of the settings with the formant percentages
        // at zero; the region's own curves, used for the high band, keep them.
        AlgorithmParams plain = input.params;
        plain.formant_correction_up_pct = 0.0f;
        plain.formant_correction_down_pct = 0.0f;
        plain.formant_character_pct = 0.0f;
        const RegionNotes notes = region_notes(input.notes, start, end);
        band_curves = region_curves(input, start, end, notes.notes, notes.previous, plain, config.pitch, config);
    }
    const RegionPlacement place = place_region(input, view, time_map, start, end, choice, config);
    const std::int64_t out_start = place.out_start;
    const std::uint64_t length = place.length;
    const bool is_harmonic = choice.engine == RenderEngine::harmonic;
    const harmonic::HarmonicConfig harmonic_settings = harmonic_settings_of(input, config);

    const ChannelJob job{input,  view,   f0_view,         time_map, choice,           band_curves ? &*band_curves : nullptr,
                         bands,  place.protected_spans, place.pitch_references, out_start, length,   config, harmonic_settings, engines};
    const std::size_t channels = input.audio.channels.size();
    // A harmonic or resample region that lies inside the output is rendered straight into it,
    // so that it needs no buffer of its own; its samples are then faded against the dry source
    // in place.
    const bool is_resample = choice.engine == RenderEngine::resample;
    // `output` begins at output position `origin`. For origin 10000, start 12000 and length 500,
    // the region fills indices 2000 to 2499, so each channel needs at least 2500 samples for
    // direct rendering. One channel that is too short sends all of them through `results`.
    const std::int64_t local_start = out_start - origin;
    bool direct = (is_harmonic || is_resample) && local_start >= 0 && output.size() >= channels;
    for (std::size_t c = 0; direct && c < channels; ++c)
        direct = static_cast<std::uint64_t>(local_start) + length <= output[c].size();
    // Sized before the threads start, so each one assigns its own element without a lock and
    // nothing is reallocated.
    std::vector<std::vector<float>> results(channels);
    auto render_channel = [&job, &results, &output, direct, is_resample, local_start, length](std::size_t c) {
        const auto into = [&] { return std::span<float>(output[c]).subspan(static_cast<std::size_t>(local_start), length); };
        if (direct && is_resample)
            job.engines.resample_into(job.resample_request(c), into());
        else if (direct)
            job.engines.harmonic_into(job.harmonic_request(c), into());
        else
            results[c] = job.run(c);
    };
    {
        // The inner scope matters: leaving it joins the threads, and only then may the code below
        // read `results` or the output.
        std::vector<std::jthread> threads;
        for (std::size_t c = 1; c < channels; ++c)
            threads.emplace_back([&render_channel, c] {
                // Every channel runs with flush-to-zero, as the pool's tasks do, so a channel's
                // serial and pooled parts treat tiny values alike on whatever thread they run.
                zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
                render_channel(c);
            });
        if (channels > 0) {
            zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
            render_channel(0);
        }
    }  // joined here, in channel order

    // Each sample is written from its own values only: pieces of the region run on the pool.
    constexpr std::uint64_t piece = 1 << 16;
    for (std::size_t c = 0; c < channels && c < output.size(); ++c) {
        auto& o = output[c];
        // In direct mode `r` and `o` are the same memory. That works because r[k] is exactly the
        // sample that index `local` writes, so no value is read after a neighbour's blend has
        // changed it.
        const std::span<const float> r =
            direct ? std::span<const float>(o).subspan(static_cast<std::size_t>(local_start), length)
                   : std::span<const float>(results[c]);
        const std::span<const float> x = input.audio.channels[c];
        const std::uint64_t count = r.size();
        auto write_piece = [&](std::size_t index) {
            const std::uint64_t end = std::min<std::uint64_t>(count, (index + 1) * piece);
            for (std::uint64_t k = index * piece; k < end; ++k) {
                const std::int64_t pos = out_start + static_cast<std::int64_t>(k);
                const std::int64_t local = pos - origin;
                // Samples before the output are skipped one by one, while the first one past its
                // end stops the piece, as later ones lie further out.
                if (pos < 0 || local < 0) continue;
                if (static_cast<std::uint64_t>(local) >= o.size()) break;
                const float w = edge_weight(place, k);
                if (w < 1.0f) {
                    o[static_cast<std::size_t>(local)] = blend_dry(r[k], w, pos, time_map, x);
                } else if (!direct) {
                    o[static_cast<std::size_t>(local)] = r[k];
                }
            }
        };
        // Rounded up to whole pieces: 150000 samples make 3, the last holding 18928. An empty
        // render makes none.
        zandrel_vocrest_math::pool::parallel_for(static_cast<std::size_t>((count + piece - 1) / piece), write_piece);
    }
}

// `render_region_parts` reads channel 0 only and calls only the resample engine, so callers need
// this to hold before using it.
bool renders_in_parts(const SourceInput& input, const RegionChoice& choice) {
    return choice.engine == RenderEngine::resample && input.audio.channels.size() == 1;
}

bool render_region_parts(const SourceInput& input, const psola::SourceView& view, const psola::SourceView& f0_view,
                         const TimeMap& time_map, std::int64_t start, std::int64_t end, const RegionChoice& choice,
                         std::int64_t frames, const RenderConfig& config, const Engines& engines,
                         const RegionPartSink& sink, resample::StreamCheckpoints* checkpoints, std::int64_t resume_from) {
    const RegionPlacement place = place_region(input, view, time_map, start, end, choice, config);
    // The harmonic settings are a temporary bound to a reference member. Brace initialisation of
    // this aggregate keeps it alive as long as `job`; a constructor or parentheses would not.
    const ChannelJob job{input, view, f0_view, time_map, choice, nullptr, nullptr, place.protected_spans,
                         place.pitch_references, place.out_start, place.length, config,
                         harmonic_settings_of(input, config), engines};
    const std::span<const float> x = input.audio.channels[0];
    std::vector<float> blended;
    // The engine and the blend run with flush-to-zero, as a whole region's do; the sink runs in
    // the caller's own floating-point mode.
    std::fenv_t caller{};
    // Has to be read before the guard below is created, or the sink would get the flush-to-zero
    // mode.
    std::fegetenv(&caller);
    zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
    resample::ContentRequest request = job.resample_request(0);
    // Limits in output samples are turned into offsets within the region: a region starting at
    // 1000 with 5000 frames wanted needs 4000. One that starts past the limit needs 0.
    request.needed = static_cast<std::uint64_t>(std::max<std::int64_t>(frames - place.out_start, 0));
    request.checkpoints = checkpoints;
    request.from = static_cast<std::uint64_t>(std::max<std::int64_t>(resume_from - place.out_start, 0));
    bool first_part = true;
    bool resumed = false;
    job.engines.resample_parts(request, [&](std::uint64_t k0, std::span<const float> part) {
        // Only the first part tells whether the engine resumed: it then begins past the region's
        // start. With no parts at all the answer stays false.
        if (first_part) resumed = k0 > 0;
        first_part = false;
        // The part's samples inside the output, blended at the region's edges.
        const std::int64_t from = std::max<std::int64_t>(place.out_start + static_cast<std::int64_t>(k0), 0);
        // The part is cut at the region's length as well as at `frames`, so `edge_weight` is asked
        // only about samples inside the region.
        const std::int64_t to = std::min<std::int64_t>(
            place.out_start + static_cast<std::int64_t>(k0 + std::min<std::uint64_t>(part.size(), place.length - k0)),
            frames);
        if (to <= from) return;
        // One buffer serves every part, so the sink has to use or copy the samples before it
        // returns.
        blended.resize(static_cast<std::size_t>(to - from));
        for (std::int64_t pos = from; pos < to; ++pos) {
            const auto k = static_cast<std::uint64_t>(pos - place.out_start);
            const float r = part[static_cast<std::size_t>(k - k0)];
            const float w = edge_weight(place, k);
            blended[static_cast<std::size_t>(pos - from)] = w < 1.0f ? blend_dry(r, w, pos, time_map, x) : r;
        }
        // The engine's mode is saved and put back around the sink, since the engine goes on
        // computing after this callback returns.
        std::fenv_t engine{};
        std::fegetenv(&engine);
        std::fesetenv(&caller);
        sink(from, blended);
        std::fesetenv(&engine);
    });
    return resumed;
}

}  // namespace zandrel_vocrest_render
