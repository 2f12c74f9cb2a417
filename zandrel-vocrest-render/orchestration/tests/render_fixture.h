// A small sung source made in code for the orchestration tests: a 200 Hz tone inside its
// notes and near-silence between them, its frame analysis, and engines that stand in for the
// resynthesis engines and show which one rendered what.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_render/engines.h"
#include "zandrel_vocrest_render/render.h"

namespace render_fixture {

using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SoundEditorSettings;

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 256;
constexpr float centre_cents = 5535.7866f;  // 200 Hz

struct Source {
    AudioBuffer audio;
    Frames frames;
    std::vector<Note> notes;
    AlgorithmParams params;
    SoundEditorSettings sound;
    float formant_cents = 0.0f;

    zandrel_vocrest_render::SourceInput input(bool unedited = false, bool preview = false) const {
        return {notes, nullptr, audio, frames, params, sound, formant_cents, unedited, preview};
    }
};

/// A source of `seconds` with one note per (start, end) pair in seconds, `channels` channels
/// (the second a little quieter than the first).
inline Source make_source(double seconds, const std::vector<std::pair<double, double>>& note_seconds,
                          std::size_t channels = 1) {
    Source s;
    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(length, 0.0f);
    std::vector<bool> voiced(length, false);
    for (const auto& [a, b] : note_seconds)
        for (std::size_t i = static_cast<std::size_t>(a * rate); i < static_cast<std::size_t>(b * rate) && i < length; ++i)
            voiced[i] = true;
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.002f;
        const double t = static_cast<double>(i) / rate;
        samples[i] = voiced[i] ? static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 200.0 * t) +
                                                    0.2 * std::sin(2.0 * std::numbers::pi * 400.0 * t))
                               : hiss;
    }
    s.audio.sample_rate = rate;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> channel = samples;
        for (float& v : channel) v *= 1.0f - 0.25f * static_cast<float>(c);
        s.audio.channels.push_back(std::move(channel));
    }
    const std::size_t frame_count = length / hop + 1;
    s.frames.hop = hop;
    s.frames.sample_rate = rate;
    s.frames.f0_hz.assign(frame_count, std::nanf(""));
    s.frames.rms.assign(frame_count, 0.001f);
    s.frames.confidence.assign(frame_count, 0.0f);
    for (std::size_t f = 0; f < frame_count; ++f) {
        const std::size_t at = f * hop;
        if (at < length && voiced[at]) {
            s.frames.f0_hz[f] = 200.0f;
            s.frames.rms[f] = 0.4f;
            s.frames.confidence[f] = 0.9f;
        }
    }
    std::uint64_t id = 1;
    for (const auto& [a, b] : note_seconds) {
        Note note;
        note.id = id++;
        note.span = {static_cast<std::int64_t>(a * rate), static_cast<std::int64_t>(b * rate)};
        note.analysed.centre_cents = centre_cents;
        note.analysed.frame_start = static_cast<std::uint64_t>(note.span.start / hop);
        const std::size_t count = static_cast<std::size_t>(note.span.end / hop - note.span.start / hop + 1);
        note.analysed.curve = std::vector<float>(count, 0.0f);
        note.analysed.drift = std::vector<float>(count, 0.0f);
        note.analysed.plausibility = 1.0f;
        s.notes.push_back(std::move(note));
    }
    return s;
}

/// Engines whose output shows who made it: each returns the dry read scaled by its own factor
/// plus a ramp over the region, so that the start of a region and the order of writes matter.
/// Counts its calls; safe to call from several threads.
class MarkEngines : public zandrel_vocrest_render::Engines {
public:
    mutable std::atomic<int> psola_calls{0}, harmonic_calls{0}, resample_calls{0}, quiet_calls{0};
    bool quiet = false;
    /// A factor on every engine's output (NaN: an engine whose output is not finite).
    float scale = 1.0f;

    static std::vector<float> marked(std::vector<float> dry, float factor, const zandrel_vocrest_render::ShiftCurves& curves) {
        const float shift = curves.pitch.empty() ? 0.0f : curves.pitch[curves.pitch.size() / 2];
        for (std::size_t k = 0; k < dry.size(); ++k)
            dry[k] = dry[k] * factor + 1e-4f * static_cast<float>(k % 97) + 1e-5f * shift;
        return dry;
    }
    std::vector<float> psola(const zandrel_vocrest_render::PsolaRequest& r) const override {
        ++psola_calls;
        return marked(zandrel_vocrest_render::dry_read(r.samples, r.time_map, r.out_start, r.length), 0.5f * scale, r.curves);
    }
    void reshape_partials(const zandrel_vocrest_render::ReshapeRequest&) const override {}
    std::vector<float> psola_correct(const zandrel_vocrest_render::CorrectionRequest& r) const override {
        return {r.rendered.begin(), r.rendered.end()};
    }
    std::vector<float> harmonic(const zandrel_vocrest_render::HarmonicRequest& r) const override {
        ++harmonic_calls;
        return marked(zandrel_vocrest_render::dry_read(r.channel, r.time_map, r.out_start, r.length), 0.7f * scale, r.curves);
    }
    std::vector<float> resample(const zandrel_vocrest_render::resample::ContentRequest& r) const override {
        ++resample_calls;
        return marked(zandrel_vocrest_render::dry_read(r.samples, r.time_map, r.start, r.length), 0.9f * scale, r.curves);
    }
    /// `resample` handed on in parts of `part_length` samples (0: one part).
    std::size_t part_length = 0;
    void resample_parts(const zandrel_vocrest_render::resample::ContentRequest& r,
                        const zandrel_vocrest_render::resample::PartSink& sink) const override {
        const std::vector<float> whole = resample(r);
        const std::size_t step = part_length > 0 ? part_length : std::max<std::size_t>(whole.size(), 1);
        for (std::size_t k = 0; k < whole.size(); k += step)
            sink(k, std::span<const float>(whole).subspan(k, std::min(step, whole.size() - k)));
    }
    bool quiet_bypassed(const zandrel_vocrest_render::QuietRequest&) const override {
        ++quiet_calls;
        return quiet;
    }
};

}  // namespace render_fixture
