/*
 * Produces the audio of the preview mode chosen in the source's parameters, or nothing when
 * previews are off. The synth mode builds a tone from the pitch and level tracks, and the
 * sibilance mode scales the recording's samples by a gain. The tempo, pitch and formant modes
 * replace the edits of copied notes and go through the normal source render.
 */
#include "zandrel_vocrest_render/preview.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render::preview {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteEdits;
using zandrel_vocrest_model::PreviewMode;
using zandrel_vocrest_model::SampleSpan;

namespace {

/// More harmonics than this add nothing audible to the synth tone and only cost time per sample.
constexpr std::uint64_t most_synth_harmonics = 512;

AudioBuffer synth(const SourceInput& input, const RenderConfig& config) {
    const AudioBuffer& audio = input.audio;
    const std::size_t frames = audio.frames();
    const double rate = audio.sample_rate == 0 ? 1.0 : static_cast<double>(audio.sample_rate);
    std::vector<float> buffer(frames, 0.0f);
    const std::uint64_t harmonics = std::min(config.preview.synth_harmonics, most_synth_harmonics);
    double harmonic_sum = 0.0;
    for (std::uint64_t j = 1; j <= harmonics; ++j) harmonic_sum += 1.0 / static_cast<double>(j);
    // Dividing by the sum of 1/j bounds the harmonics' total however many there are: three of them
    // sum to at most 1.83 before the division. With no harmonics the tone is silent.
    const double g = harmonic_sum > 0.0
                         ? zandrel_vocrest_math::units::db_to_gain(input.params.synth_volume_db) / harmonic_sum
                         : 0.0;
    // At least one sample, so the envelope never divides by zero.
    const double fade = std::max(config.preview.synth_fade_seconds * rate, 1.0);
    const std::int64_t hop = input.frames.hop == 0 ? 1 : input.frames.hop;
    const auto& f0 = input.frames.f0_hz;
    const auto& level = input.frames.rms;
    for (const Note& note : input.notes) {
        // Written as a negation so that a NaN plausibility is skipped too.
        if (!is_active(note) || note.edits.muted || !(note.analysed.plausibility > 0.0f)) continue;
        const std::int64_t s = std::max<std::int64_t>(note.span.start, 0);
        const std::int64_t e = std::min<std::int64_t>(note.span.end, static_cast<std::int64_t>(frames));
        // 6900 cents is 440 Hz, and 5700 cents is an octave lower at 220 Hz. This pitch stands in
        // wherever the track has no usable f0.
        const double centre_hz = 440.0 * std::exp2((note.analysed.centre_cents - 6900.0) / 1200.0);
        double phase = 0.0;
        for (std::int64_t k = s; k < e; ++k) {
            std::size_t i = static_cast<std::size_t>(k / hop);
            double f = centre_hz;
            if (!f0.empty()) {
                // Positions past the end of the track hold its last frame.
                i = std::min(i, f0.size() - 1);
                if (f0[i] > 0.0f && std::isfinite(f0[i])) f = f0[i];
            }
            // A sine's peak is its RMS times the square root of 2. Frames without a level are
            // silent.
            const double amplitude = i < level.size() ? level[i] * 1.4142135 : 0.0;
            // The phase is accumulated sample by sample, so a change of f0 between frames bends
            // the tone without a jump in the waveform.
            phase += 2.0 * std::numbers::pi * f / rate;
            double w = 0.0;
            for (std::uint64_t j = 1; j <= harmonics; ++j)
                w += std::sin(static_cast<double>(j) * phase) / static_cast<double>(j);
            // Rises from 0 at the first sample and returns to 0 at the last; with a fade of 100
            // samples it is 0.5 at the 50th step. A note shorter than both fades never reaches
            // full level.
            const double envelope = std::min({static_cast<double>(k - s) / fade, static_cast<double>(e - 1 - k) / fade, 1.0});
            // Adding lets overlapping notes sound together.
            buffer[static_cast<std::size_t>(k)] += static_cast<float>(amplitude * envelope * w * g);
        }
    }
    AudioBuffer out;
    out.sample_rate = audio.sample_rate;
    // Every channel gets the same tone, and a source without channels still yields one.
    out.channels.assign(std::max<std::size_t>(audio.channels.size(), 1), zandrel_vocrest_model::ChannelSamples(std::move(buffer)));
    return out;
}

AudioBuffer rerendered(const SourceInput& input, const RenderConfig& config, PreviewMode mode, const Engines& engines) {
    std::vector<Note> notes(input.notes.begin(), input.notes.end());
    for (Note& note : notes) {
        // Starting from fresh edits drops all the note's own edits except its assignment, so only
        // the previewed change is heard.
        NoteEdits edits;
        edits.assignment = note.edits.assignment;
        const double stretch = config.preview.tempo_stretch - 1.0;
        switch (mode) {
            case PreviewMode::tempo:
                // Both ends scale about position 0, which keeps notes in proportion. With a
                // stretch of 1.5 a note 1000..3000 moves to 1500..4500.
                edits.time.start_delta = numeric::round_to<std::int64_t>(static_cast<double>(note.span.start) * stretch);
                edits.time.end_delta = numeric::round_to<std::int64_t>(static_cast<double>(note.span.end) * stretch);
                break;
            case PreviewMode::pitch: edits.pitch_offset_cents = config.preview.pitch_cents; break;
            case PreviewMode::formants: edits.formant_cents = config.preview.formant_cents; break;
            default: break;
        }
        note.edits = std::move(edits);
    }
    const SourceInput shown{notes, input.traced_shift, input.audio, input.frames, input.params,
                            input.sound, input.formant_cents, false, false};
    return render_source(shown, config, engines);
}

AudioBuffer sibilance(const SourceInput& input, const RenderConfig& config) {
    // A positive setting lowers the tonal part and a negative one the sibilants: 50 gives gains
    // 0.5 and 1, -100 gives 1 and 0. Settings beyond 100 either way stay at gain 0.
    const double p = input.params.preview_sibilance_pct / 100.0;
    const double a = std::max(p, 0.0), b = std::max(-p, 0.0);
    const double tonal = a > 1.0 ? 0.0 : 1.0 - a;
    const double sibilant = b > 1.0 ? 0.0 : 1.0 - b;
    const std::size_t frames = input.audio.frames();
    const double rate = input.audio.sample_rate;
    const std::int64_t ramp = numeric::saturating_cast<std::int64_t>(config.preview.sibilance_ramp_seconds * rate);
    const std::int64_t half = std::max<std::int64_t>(ramp / 2, 1);
    // Membership is zero outside each span's ramps, so only those stretches are visited.
    std::vector<float> membership(frames, 0.0f);
    for (const SampleSpan& span : sibilant_spans(input.notes)) {
        const std::int64_t from = std::max<std::int64_t>(zandrel_vocrest_model::subtract_positions(span.start, half), 0);
        const std::int64_t to = std::min<std::int64_t>(zandrel_vocrest_model::add_positions(span.end, half), static_cast<std::int64_t>(frames));
        for (std::int64_t j = from; j < to; ++j) {
            // Each ramp is centred on the span's edge. With half at 100 and a start of 1000, the
            // rise is 0 at 900, 0.5 at 1000 and 1 at 1100.
            const double rise = numeric::clamp(static_cast<double>(half + j - span.start) / (2.0 * half), 0.0, 1.0);
            const double fall = numeric::clamp(static_cast<double>(half - j + span.end) / (2.0 * half), 0.0, 1.0);
            auto& m = membership[static_cast<std::size_t>(j)];
            // Taking the maximum keeps overlapping ramps of neighbouring spans from adding up
            // beyond 1.
            m = std::max(m, static_cast<float>(std::min(rise, fall)));
        }
    }
    AudioBuffer out = input.audio;
    for (auto& channel : out.channels) {
        for (std::size_t j = 0; j < channel.size(); ++j) {
            const double m = j < membership.size() ? membership[j] : 0.0;
            // Membership blends the two gains, so the level glides across a sibilant's edge
            // instead of stepping.
            const double c = tonal + m * (sibilant - tonal);
            if (c >= 1.0) continue;
            channel[j] = c <= 0.0 ? 0.0f : static_cast<float>(channel[j] * c);
        }
    }
    return out;
}

}  // namespace

// An empty result means that no preview applies; a mode value outside the listed cases ends the
// same way.
std::optional<AudioBuffer> render(const SourceInput& input, const RenderConfig& config, const Engines& engines) {
    switch (input.params.preview) {
        case PreviewMode::off: return std::nullopt;
        case PreviewMode::synth: return synth(input, config);
        case PreviewMode::tempo:
        case PreviewMode::pitch:
        case PreviewMode::formants: return rerendered(input, config, input.params.preview, engines);
        case PreviewMode::sibilance: return sibilance(input, config);
    }
    return std::nullopt;
}

}  // namespace zandrel_vocrest_render::preview
