/*
 * Applies time-varying and constant gains to finished audio. Dynamics measures block levels, turns
 * them into gains through a law interpolated from configured points, and glides between them; the
 * envelope takes its gains from note timing instead. Both apply one gain per sample position to
 * all channels, so the balance between channels is kept. Dynamics reads its levels from the buffer
 * as it stands, so running it after the envelope would give different gains.
 */
#include "zandrel_vocrest_render/sound_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "point_law.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_render::sound {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::units::db_to_gain;
using zandrel_vocrest_model::AudioBuffer;

// The interpolation returns the values that follow the percent in each point. With the default
// points, 50 % lies midway between 0 % and 100 % and gives a slope of 1.005 and an offset of
// -4.395 dB.
DynamicsLaw dynamics_law(std::span<const std::array<float, 3>> points, float percent) {
    const auto values = detail::point_law<3>(points, percent);
    return {values[0], values[1]};
}

float emphasis_factor(std::span<const std::array<float, 2>> curve, float percent) {
    return detail::point_law<2>(curve, percent)[0];
}

namespace {

// Multiplies sample `sample` of every channel that is long enough by `gain`.
void scale(AudioBuffer& audio, std::size_t sample, float gain) {
    // Channels may differ in length, so each is checked before it is indexed.
    for (auto& channel : audio.channels)
        if (sample < channel.size()) channel[sample] *= gain;
}

}  // namespace

void apply_dynamics(AudioBuffer& audio, float dynamics_pct, const SoundConfig& config) {
    if (dynamics_pct == 0.0f) return;
    const std::size_t frames = audio.frames();
    if (frames == 0) return;   // no block, so no reference level
    // The default 0.02 s is 960 samples at 48 kHz. The minimum of 1 keeps the divisions by `block`
    // defined when the configured time is 0.
    const std::size_t block = std::max<std::size_t>(
        numeric::saturating_cast<std::size_t>(config.dynamics_frame_seconds * static_cast<double>(audio.sample_rate)), 1);
    // A remainder gets a shorter block of its own: 48000 samples make 50 blocks of 960, and 48001
    // make 51.
    const std::size_t blocks = frames / block + (frames % block != 0 ? 1 : 0);
    const double channels = static_cast<double>(audio.channels.size());

    // All levels are measured before a sample is changed, so the gains cannot influence the levels
    // they come from.
    std::vector<float> levels(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t from = i * block;
        const std::size_t to = std::min(from + block, frames);
        double energy = 0.0;
        for (const auto& channel : audio.channels)
            for (std::size_t s = from; s < std::min(to, channel.size()); ++s)
                energy += static_cast<double>(channel[s]) * static_cast<double>(channel[s]);
        // The divisor counts every channel over the whole block, so a channel that ends early
        // counts as silence there. The lower limit of 1e-20 keeps the logarithm finite and puts
        // digital silence at -200 dB.
        const double power = energy / (static_cast<double>(to - from) * channels);
        levels[i] = static_cast<float>(10.0 * std::log10(std::max(power, 1e-20)));
    }
    std::vector<float> sorted = levels;
    numeric::sort_total<float>(sorted);
    // For 50 blocks and the default 0.95 this is 49 × 0.95 = 46.55, so index 46, the fourth
    // loudest block. A quantile below the maximum keeps a few isolated peaks from setting the
    // reference.
    const auto at = numeric::floor_to<std::size_t>(static_cast<double>(blocks - 1) *
                                                   static_cast<double>(config.dynamics_reference));
    const float reference = sorted[std::min(at, blocks - 1)];

    const DynamicsLaw law = dynamics_law(config.dynamics_points, dynamics_pct);
    std::vector<float> gains_db(blocks, 0.0f);
    // At 100 % with the default points, a block at the reference gets -8.79 dB and one 10 dB below
    // it gets -28.89 dB. Blocks under the floor keep 0 dB, so near-silence is not pushed by an
    // extreme gain.
    for (std::size_t i = 0; i < blocks; ++i)
        if (levels[i] >= reference - config.dynamics_floor_db)
            gains_db[i] = (levels[i] - reference) * law.slope + law.offset_db;

    const double b = static_cast<double>(block);
    const auto last = static_cast<std::int64_t>(blocks - 1);
    for (std::size_t s = 0; s < frames; ++s) {
        // Position in blocks, measured from the centre of block 0: with 960 samples, sample 480
        // gives 0 and sample 960 gives 0.5, midway between the first two gains. Before the first
        // centre and after the last, the clamps below hold the end gain.
        const double p = (static_cast<double>(s) - b / 2.0) / b;
        const std::int64_t i0 = std::clamp<std::int64_t>(numeric::floor_to<std::int64_t>(p), 0, last);
        const std::int64_t i1 = std::min<std::int64_t>(i0 + 1, last);
        const float u = static_cast<float>(numeric::clamp(p - static_cast<double>(i0), 0.0, 1.0));
        const float g0 = gains_db[static_cast<std::size_t>(i0)];
        const float g1 = gains_db[static_cast<std::size_t>(i1)];
        scale(audio, s, db_to_gain(g0 + u * (g1 - g0)));
    }
}

void apply_amplitude_envelope(AudioBuffer& audio, std::span<const zandrel_vocrest_model::Note> notes,
                              const TimeMap& time_map, const zandrel_vocrest_model::SynthEnvelope& envelope,
                              const SoundConfig& config) {
    if (!envelope.enabled || envelope.start_level_pct == 0.0f || notes.empty() || audio.sample_rate == 0) return;
    const auto frames = static_cast<std::int64_t>(audio.frames());
    const float rate = static_cast<float>(audio.sample_rate);
    for (const auto& note : notes) {
        // An explicit assignment on the note wins over its kind.
        const bool active = note.edits.assignment.activated.value_or(note.kind == zandrel_vocrest_model::NoteKind::active);
        if (note.edits.muted || !active) continue;
        const std::int64_t first = std::max<std::int64_t>(time_map.forward_index(static_cast<double>(note.span.start)), 0);
        const std::int64_t end = std::min(time_map.forward_index(static_cast<double>(note.span.end)), frames);
        // The onset is not clamped to the buffer, so a note that begins before sample 0 enters
        // partway through its envelope.
        const std::int64_t onset =
            time_map.forward_index(static_cast<double>(note.analysed.start_point.value_or(note.span.start)));
        for (std::int64_t s = first; s < end; ++s) {
            // Samples of the span that precede the onset use time 0, the beginning of the
            // envelope.
            const float t = std::max(static_cast<float>(s - onset) / rate, 0.0f);
            const float level = envelope.level_at(t, config.env_rise_shape) / 100.0f;
            // By default a level of 0.5 boosts by 6 dB, while -0.4 scales by 0.6 and -1 silences.
            // Both branches meet at a gain of 1 for level 0, so crossing zero makes no jump.
            const float gain = level > 0.0f ? db_to_gain(level * config.env_max_boost_db) : 1.0f + level;
            scale(audio, static_cast<std::size_t>(s), gain);
        }
    }
}

void apply_output_gain(AudioBuffer& audio, float gain_db) {
    const float gain = db_to_gain(gain_db);
    if (gain == 1.0f) return;
    for (auto& channel : audio.channels)
        for (float& v : channel) v *= gain;
}

}  // namespace zandrel_vocrest_render::sound
