#include "zandrel_vocrest_render/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "frame_transform.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_render/partials.h"
#include "zandrel_vocrest_render/sound_context.h"
#include "zandrel_vocrest_render/sound_dynamics.h"
#include "zandrel_vocrest_render/sound_spectra.h"

namespace zandrel_vocrest_render::sound {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;
using zandrel_vocrest_math::units::db_to_gain;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SoundEditorSettings;
using zandrel_vocrest_model::SynthEnvelope;

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
// The most tail partials one frame makes, whatever `tail_partials` asks for.
constexpr std::size_t max_tail_partials = 1024;

// Element `i` of a settings list; entries past its end count as 0.
float at(const std::vector<float>& values, std::size_t i) { return i < values.size() ? values[i] : 0.0f; }

// The random phase of bin `bin` in the frame starting at `start`: the same for every channel
// and run, different from frame to frame. `salt` tells created harmonics from the noise floor.
float random_phase(std::int64_t start, std::uint64_t bin, std::uint64_t salt) {
    const std::uint64_t seed = static_cast<std::uint64_t>(start) * 0x9E3779B97F4A7C15ULL;
    const std::uint64_t x = (bin * 0xC2B2AE3D27D4EB4FULL + salt) ^ seed;
    const std::uint64_t z = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9ULL;
    const std::uint64_t u = ((z >> 32) ^ z) & 0xFFFFFFULL;
    return static_cast<float>(u) * (1.0f / 16777216.0f) * two_pi;
}
constexpr std::uint64_t created_salt = 0x2D361B9EBB0C2D4DULL;
constexpr std::uint64_t floor_salt = 0;

Complex polar(float magnitude, float phase) { return Complex::from_polar(magnitude, phase); }

// What every frame of every channel of one call shares: per-bin EQ gains and the constants
// the settings fix.
struct PassTables {
    std::vector<float> eq_gain;      // unvoiced frames: the EQ gain of each bin
    std::vector<float> above_gain;   // voiced frames, above the last harmonic
    std::vector<float> eq_db;        // the EQ of each bin in dB
    bool eq_set = false;
    float below_db = 0.0f;           // below half the fundamental
    float emphasis = 0.0f;           // the Emphasis factor
    float cut_db = 0.0f;             // the cut between harmonics
};

PassTables make_tables(const Context& context) {
    const SoundEditorSettings& settings = context.settings;
    const std::size_t bins = context.fft_size / 2 + 1;
    const float bin_width = static_cast<float>(context.sample_rate) / static_cast<float>(context.fft_size);
    PassTables tables;
    tables.eq_set = std::any_of(settings.eq_db.begin(), settings.eq_db.end(), [](float v) { return !(v == 0.0f); });
    tables.eq_db.resize(bins);
    tables.eq_gain.resize(bins);
    tables.above_gain.resize(bins);
    for (std::size_t j = 0; j < bins; ++j) {
        const float f = static_cast<float>(j) * bin_width;
        tables.eq_db[j] = eq_db(settings.eq_db, f);
        tables.eq_gain[j] = db_to_gain(tables.eq_db[j]);
        tables.above_gain[j] = db_to_gain(tables.eq_db[j] + settings.above_db);
    }
    tables.below_db = settings.below_db + settings.eq_below_db;
    tables.emphasis = emphasis_factor(context.config.emphasis_curve, settings.emphasis_pct);
    tables.cut_db = context.config.inharmonic_cut_db * settings.magnitudes_pct / 100.0f;
    return tables;
}

// The level of a synth envelope at `t` seconds; 0 when the envelope is off.
float envelope_level(const SynthEnvelope& envelope, float t, const SoundConfig& config) {
    return envelope.enabled ? envelope.level_at(t, config.env_rise_shape) : 0.0f;
}

// The shaping of one channel: measurement, then frame by frame gains, additions and
// overlap-add, then the tail partials.
class ChannelPass {
public:
    ChannelPass(const Context& context, const PassTables& tables, detail::FrameTransform& transform)
        : context_(context), settings_(context.settings), config_(context.config), tables_(tables),
          transform_(transform), n_(context.fft_size), half_(context.fft_size / 2),
          bin_width_(static_cast<float>(context.sample_rate) / static_cast<float>(context.fft_size)),
          nyquist_(static_cast<float>(context.sample_rate) * 0.5f),
          tail_limit_(static_cast<float>(context.sample_rate) * 0.45f) {}

    std::vector<float> run(std::span<const float> x) {
        const Measured measured = measure(x, context_);
        const auto length = static_cast<std::int64_t>(x.size());
        std::vector<float> y(x.size(), 0.0f);
        rotations_.assign(context_.notes.size(), std::nullopt);
        std::vector<partials::TailFrame> tail_frames;
        tail_frames.reserve(measured.frames.size());
        const auto window = transform_.window();

        for (const FrameInfo& frame : measured.frames) {
            transform_.forward(x, frame.start);
            partials::TailFrame tail{{}, frame.start + static_cast<std::int64_t>(half_), numeric::nan_f};
            if (frame.levels.empty()) shape_unvoiced();
            else shape_voiced(frame, measured, tail);

            const auto v = transform_.inverse();
            const std::int64_t from = std::max<std::int64_t>(-frame.start, 0);
            const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(n_), length - frame.start);
            for (std::int64_t j = from; j < to; ++j) {
                const auto i = static_cast<std::size_t>(j);
                y[static_cast<std::size_t>(frame.start + j)] += v[i] * window[i] / 1.5f;
            }
            tail_frames.push_back(std::move(tail));
        }
        partials::synthesise_tail(tail_frames, y, static_cast<double>(context_.sample_rate),
                                  static_cast<double>(detail::hop_for(n_)));
        return y;
    }

private:
    void shape_unvoiced() {
        if (!tables_.eq_set) return;
        auto spectrum = transform_.spectrum();
        for (std::size_t j = 1; j < spectrum.size(); ++j)
            if (tables_.eq_db[j] != 0.0f) spectrum[j] = spectrum[j] * tables_.eq_gain[j];
    }

    void shape_voiced(const FrameInfo& frame, const Measured& measured, partials::TailFrame& tail) {
        const std::vector<float>& levels = frame.levels;
        const std::size_t n = levels.size();
        const float f0 = frame.f0;
        const std::int64_t centre = frame.start + static_cast<std::int64_t>(half_);

        // Frame facts: reference levels, time since the note's start and pitch.
        std::span<const float> reference = levels;
        float t = 0.0f;
        float pitch = context_.median_cents;
        const Note* note = frame.note ? &context_.notes[*frame.note] : nullptr;
        if (note) {
            reference = measured.note_levels[*frame.note];
            const double start = context_.time_map.forward(
                static_cast<double>(note->analysed.start_point.value_or(note->span.start)));
            t = std::max(static_cast<float>((static_cast<double>(centre) - start) / context_.sample_rate), 0.0f);
            pitch = note->edited_centre_cents();
        }
        float r = (pitch - context_.median_cents) / config_.register_crossover_cents + 0.5f;
        r = r != r ? 0.5f : numeric::clamp(r, 0.0f, 1.0f);
        const float shift_cents = settings_.formant_cents +
                                  envelope_level(settings_.formant_env, t, config_) / 100.0f * config_.formant_env_max_cents;
        const float tilt_db = envelope_level(settings_.spectrum_env, t, config_) / 100.0f * config_.spectrum_env_db_per_octave;

        // Content: the harmonics up to the last one within range of the peak.
        const float peak = numeric::max_ignoring_nan<float>(levels);
        std::size_t content = 0;
        for (std::size_t k = n; k >= 1; --k)
            if (levels[k - 1] >= peak - config_.floor_content_range_db) {
                content = k;
                break;
            }

        gains_.assign(n, 0.0f);
        for (std::size_t k = 1; k <= n; ++k) gains_[k - 1] = harmonic_gain(k, f0, levels, reference, measured, r,
                                                                         shift_cents, tilt_db, content);
        // Level compensation: the sum of harmonic amplitudes stays as measured.
        double before = 0.0, after = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            before += std::pow(10.0, static_cast<double>(levels[k]) / 20.0);
            after += std::pow(10.0, static_cast<double>(levels[k] + gains_[k]) / 20.0);
        }
        float compensation = 0.0f;
        if (before > 0.0 && after > 0.0) {
            compensation = static_cast<float>(20.0 * std::log10(before / after));
            for (float& g : gains_) g += compensation;
        }

        apply_bin_gains(f0, n);
        add_created_harmonics(frame, content, compensation);
        if (!note) return;
        if (context_.tail) make_tail(frame, content, tail);
        if (context_.floor_db) add_floor(frame, content, peak);
        if (settings_.phases_pct != 0.0f) rotate_phases(frame, *frame.note);
    }

    float harmonic_gain(std::size_t k, float f0, std::span<const float> levels, std::span<const float> reference,
                        const Measured& measured, float r, float shift_cents, float tilt_db, std::size_t content) const {
        const std::size_t i = k - 1;
        const std::size_t n = levels.size();
        const float kf = static_cast<float>(k);
        const float fk = kf * f0;
        const float level = levels[i];
        // Bars of the Harmonics, Lo and Hi areas and the EQ; cuts never go below the leak.
        float bars = at(settings_.harmonics_db, i) + (1.0f - r) * at(settings_.lo_register_db, i) +
                     r * at(settings_.hi_register_db, i) + eq_db(settings_.eq_db, fk);
        if (bars < 0.0f)
            bars = 20.0f * std::log10(std::pow(10.0f, bars / 20.0f) * (1.0f - config_.bar_leak) + config_.bar_leak);
        float gain = bars;
        // Brilliance above 1 kHz.
        if (fk > 1000.0f && settings_.macros.brilliance_pct != 0.0f)
            gain += settings_.macros.brilliance_pct * config_.brilliance_db_per_octave * std::log2(fk / 1000.0f) / 100.0f;
        // Formant move: the level the frame has at harmonic position k / ratio.
        const float ratio = std::pow(2.0f, (at(settings_.formant_band_cents, i) + shift_cents) / 1200.0f);
        if (k <= content && ratio != 1.0f) {
            const float p = numeric::clamp(kf / ratio - 1.0f, 0.0f, static_cast<float>(n - 1));
            const std::size_t i0 = std::min(numeric::floor_to<std::size_t>(p), n - 1);
            const std::size_t i1 = std::min(i0 + 1, n - 1);
            gain += levels[i0] + (p - static_cast<float>(i0)) * (levels[i1] - levels[i0]) - level;
        }
        // Spectrum envelope tilt.
        gain -= tilt_db * std::log2(kf);
        // Emphasis and Magnitudes against the reference levels.
        const float ref = i < reference.size() ? reference[i] : 0.0f;
        gain += (ref - measured.mean_levels[i]) * tables_.emphasis;
        gain += (ref - level) * settings_.magnitudes_pct / 100.0f;
        // Odd/Even, Comb and Contour.
        const float odd_even = config_.odd_even_db * settings_.macros.odd_even_pct / 100.0f;
        gain += k % 2 == 1 ? odd_even : -odd_even;
        if (k % 3 == 0) gain -= config_.odd_even_db * settings_.macros.comb_pct / 100.0f;
        gain -= static_cast<float>(k - 1) * 0.25f * settings_.macros.contour_pct / 100.0f;
        return gain;
    }

    void apply_bin_gains(float f0, std::size_t n) {
        auto spectrum = transform_.spectrum();
        const float below = tables_.below_db;
        const float below_gain = db_to_gain(below);
        const float cut = tables_.cut_db;
        const bool cut_free = cut == 0.0f;
        linear_.resize(n);
        for (std::size_t k = 0; k < n; ++k) linear_[k] = db_to_gain(gains_[k]);
        for (std::size_t j = 0; j < spectrum.size(); ++j) {
            const float f = static_cast<float>(j) * bin_width_;
            const float h = f / f0;
            if (h < 0.5f) {
                if (below != 0.0f) spectrum[j] = spectrum[j] * below_gain;
                continue;
            }
            const float rounded = numeric::round_half_away(h);
            if (rounded > static_cast<float>(n)) {
                if (tables_.eq_db[j] + settings_.above_db != 0.0f) spectrum[j] = spectrum[j] * tables_.above_gain[j];
                continue;
            }
            const auto q = static_cast<std::size_t>(rounded);
            const float d = numeric::clamp((std::fabs(h - rounded) - 0.25f) * 4.0f, 0.0f, 1.0f);
            if (cut_free || d == 0.0f) {
                if (gains_[q - 1] != 0.0f) spectrum[j] = spectrum[j] * linear_[q - 1];
            } else {
                const float gain = gains_[q - 1] - d * cut;
                if (gain != 0.0f) spectrum[j] = spectrum[j] * db_to_gain(gain);
            }
        }
    }

    // Adds `amplitude` as the main lobe of a Hann-windowed sinusoid centred on bin `bin`.
    void add_lobe(std::int64_t bin, float amplitude, std::int64_t start) {
        auto spectrum = transform_.spectrum();
        const auto last = static_cast<std::int64_t>(half_);
        const std::pair<std::int64_t, float> lobe[] = {{bin - 1, 0.5f}, {bin, 1.0f}, {bin + 1, 0.5f}};
        for (const auto& [b, weight] : lobe)
            if (b >= 0 && b <= last)
                spectrum[static_cast<std::size_t>(b)] =
                    spectrum[static_cast<std::size_t>(b)] +
                    polar(amplitude * weight, random_phase(start, static_cast<std::uint64_t>(b), created_salt));
    }

    // Harmonics that an upward formant shift moves above the frame's content.
    void add_created_harmonics(const FrameInfo& frame, std::size_t content, float compensation) {
        if (content < 1) return;
        const float shift = settings_.formant_cents +
                            envelope_level(settings_.formant_env, 0.0f, config_) / 100.0f * config_.formant_env_max_cents;
        const float ratio = std::pow(2.0f, shift / 1200.0f);
        if (!(ratio > 1.0f)) return;
        const std::vector<float>& levels = frame.levels;
        const float f0 = frame.f0;
        const float c = static_cast<float>(content);
        const std::size_t most = numeric::floor_to<std::size_t>(
            numeric::nan_min(std::floor(static_cast<double>(c) * static_cast<double>(ratio)) + 12.0,
                             std::floor(static_cast<double>(nyquist_ / f0))));
        for (std::size_t k = content + 1; k <= most; ++k) {
            const float kf = static_cast<float>(k);
            const std::int64_t bin = numeric::round_to<std::int64_t>(kf * f0 / bin_width_);
            if (bin - 1 > static_cast<std::int64_t>(half_)) break;
            const float p = numeric::clamp(kf / ratio - 1.0f, 0.0f, c - 1.0f);
            const std::size_t i0 = std::min(numeric::floor_to<std::size_t>(p), content - 1);
            const std::size_t i1 = std::min(i0 + 1, content - 1);
            const float level = levels[i0] + (p - static_cast<float>(i0)) * (levels[i1] - levels[i0]) + compensation +
                                config_.formant_created_offset_db +
                                std::max(kf - c * ratio, 0.0f) * config_.formant_tail_db_per_harmonic;
            add_lobe(bin, std::pow(10.0f, level / 20.0f), frame.start);
        }
    }

    // The frame's tail partials above its content, continued from the last three content harmonics.
    void make_tail(const FrameInfo& frame, std::size_t content, partials::TailFrame& tail) const {
        const std::size_t n = frame.levels.size();
        const std::size_t limit = numeric::floor_to<std::size_t>(tail_limit_ / frame.f0);
        if (content < 3 || content >= n || limit <= content) return;
        float base = 0.0f;
        for (std::size_t j = content - 2; j <= content; ++j) base += frame.levels[j - 1] + gains_[j - 1];
        base /= 3.0f;
        const std::size_t count = std::min<std::size_t>(
            {limit - content, numeric::saturating_int_cast<std::size_t>(config_.tail_partials), max_tail_partials});
        const TailProfile& profile = *context_.tail;
        const float scale = 4.0f / static_cast<float>(n_);
        tail.amps.assign(content, 0.0f);
        tail.amps.reserve(content + count);
        for (std::size_t u = 0; u < count; ++u) {
            const float shape = u < 4 ? profile.start_db[u]
                                      : profile.start_db[3] + static_cast<float>(u - 3) * profile.slope_db_per_partial;
            tail.amps.push_back(std::pow(10.0f, (config_.tail_level_offset_db + base + shape) / 20.0f) * scale);
        }
        tail.f0 = frame.f0;
    }

    // A noise floor above the content, sloping away from its reference frequency.
    void add_floor(const FrameInfo& frame, std::size_t content, float peak) {
        auto spectrum = transform_.spectrum();
        const std::size_t first = std::max<std::size_t>(
            numeric::ceil_to<std::size_t>((static_cast<float>(content) + 0.5f) * frame.f0 / bin_width_), 1);
        for (std::size_t j = first; j <= half_; ++j) {
            const float level = peak + *context_.floor_db +
                                config_.floor_slope_db_per_octave *
                                    std::log2(static_cast<float>(j) * bin_width_ / config_.floor_ref_hz);
            spectrum[j] = spectrum[j] + polar(std::pow(10.0f, level / 20.0f), random_phase(frame.start, j, floor_salt));
        }
    }

    // Bin of harmonic k of f0, or none past the half spectrum.
    std::optional<std::size_t> harmonic_bin(std::size_t k, float f0) const {
        const auto bin = numeric::round_to<std::int64_t>(static_cast<float>(k) * f0 / bin_width_);
        if (bin < 0 || bin > static_cast<std::int64_t>(half_)) return std::nullopt;
        return static_cast<std::size_t>(bin);
    }

    // Phases: each harmonic's phase moved toward k times the fundamental's, with rotations
    // measured on the note's first frame and kept for all its frames.
    void rotate_phases(const FrameInfo& frame, std::size_t note) {
        auto spectrum = transform_.spectrum();
        const float f0 = frame.f0;
        std::optional<std::vector<float>>& slot = rotations_[note];
        if (!slot) {
            slot.emplace();
            const auto first = harmonic_bin(1, f0);
            const std::size_t n = frame.levels.size();
            if (first && *first != 0 && n != 0) {
                const float phase = spectrum[*first].arg();
                slot->push_back(0.0f);
                for (std::size_t k = 2; k <= n; ++k) {
                    const auto bin = harmonic_bin(k, f0);
                    if (!bin) break;
                    const float d = static_cast<float>(k) * phase - spectrum[*bin].arg();
                    slot->push_back(settings_.phases_pct / 100.0f *
                                    (d - two_pi * std::floor((d + std::numbers::pi_v<float>) / two_pi)));
                }
            }
        }
        const std::size_t width = std::max<std::size_t>(numeric::floor_to<std::size_t>(0.5f * f0 / bin_width_), 1);
        for (std::size_t k = 1; k <= slot->size(); ++k) {
            const auto bin = harmonic_bin(k, f0);
            if (!bin) break;
            const Complex turn = polar(1.0f, (*slot)[k - 1]);
            const std::size_t to = std::min(*bin + width, half_ + 1);
            for (std::size_t j = *bin >= width ? *bin - width : 0; j < to; ++j) spectrum[j] = spectrum[j] * turn;
        }
    }

    const Context& context_;
    const SoundEditorSettings& settings_;
    const SoundConfig& config_;
    const PassTables& tables_;
    detail::FrameTransform& transform_;
    std::size_t n_;
    std::size_t half_;
    float bin_width_;
    float nyquist_;
    float tail_limit_;
    std::vector<float> gains_;
    std::vector<float> linear_;
    std::vector<std::optional<std::vector<float>>> rotations_;
};

}  // namespace

void apply(zandrel_vocrest_model::AudioBuffer& audio, const zandrel_vocrest_model::Frames& analysis,
           std::span<const Note> notes, const TimeMap& time_map, const SoundEditorSettings& settings,
           const SoundConfig& config) {
    if (settings.is_identity()) return;
    if (settings.spectral_active() && audio.sample_rate > 0) {
        const Context context(analysis, notes, time_map, settings, config, audio.sample_rate);
        // A window under four samples resolves no harmonic: such a channel is left as it is.
        if (context.fft_size >= 4) {
            const PassTables tables = make_tables(context);
            detail::FrameTransform transform(context.fft_size);
            for (auto& channel : audio.channels) channel = ChannelPass(context, tables, transform).run(channel);
        }
    }
    apply_dynamics(audio, settings.dynamics_pct, config);
    apply_amplitude_envelope(audio, notes, time_map, settings.amplitude_env, config);
    apply_output_gain(audio, settings.gain_db);
}

}  // namespace zandrel_vocrest_render::sound
