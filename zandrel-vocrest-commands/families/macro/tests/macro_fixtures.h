// Sessions for the macro tests: sung-like tones detected by the detection pipeline into a
// source with audio, and the pitch of rendered audio measured by the pitch tracker.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace macro_fixtures {

using namespace fixtures;

/// A voiced tone: five harmonics falling 6 dB each, 20 ms fades, then `silence_seconds` of silence.
inline std::vector<float> tone(double hz, double seconds, std::uint32_t rate, double silence_seconds = 0.2) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto fade = static_cast<std::size_t>(0.02 * rate);
    std::vector<float> out(n + static_cast<std::size_t>(silence_seconds * rate), 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (int k = 1; k <= 5; ++k)
            v += std::sin(2.0 * std::numbers::pi * hz * k * static_cast<double>(i) / rate) / (1 << (k - 1));
        const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - i) / fade});
        out[i] = static_cast<float>(0.25 * v * edge);
    }
    return out;
}

/// Adds a source of these samples, detected with the melodic algorithm and the session's
/// detection settings, on a new track at project sample 0. Returns the source id.
inline std::uint32_t add_detected(Session& session, const std::vector<float>& samples) {
    auto& document = session.document;
    zandrel_vocrest_analysis::DetectionRequest request;
    request.samples = samples;
    request.sample_rate = document.sample_rate;
    request.algorithm = zandrel_vocrest_model::Algorithm::melodic;
    request.reference_hz = document.reference_pitch;
    request.config = &session.settings().detect;
    auto progress = zandrel_vocrest_math::progress::never_cancels();
    auto detection = zandrel_vocrest_analysis::detect(request, document.next_note_id, progress);
    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = "take";
    source.sample_rate = document.sample_rate;
    source.channels = 1;
    source.length = static_cast<std::int64_t>(samples.size());
    source.notes = std::move(detection->notes);
    source.potential_notes = std::move(detection->potential_notes);
    source.analysis = zandrel_vocrest_model::share(std::move(detection->analysis));
    zandrel_vocrest_model::Track track;
    track.id = document.take_track_id();
    track.name = "track";
    track.clips.push_back({source.id, 0, 0, source.length});
    document.tracks.push_back(track);
    document.sources.push_back(std::move(source));
    session.audio[document.sources.back().id] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::mono(document.sample_rate, samples));
    return document.sources.back().id;
}

/// The median tracked pitch, in cents at 440 Hz, of mono samples [from, to).
inline double median_cents(std::span<const float> samples, std::uint32_t rate, std::size_t from, std::size_t to) {
    const std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                  samples.begin() + static_cast<std::ptrdiff_t>(to));
    const auto frames = zandrel_vocrest_analysis::frames::analyse_frames(part, rate, {});
    const auto tracked = zandrel_vocrest_analysis::track::track(frames, rate, {});
    std::vector<double> cents;
    for (float hz : tracked.f0_hz)
        if (hz > 0.0f) cents.push_back(1200.0 * std::log2(hz / 440.0) + 6900.0);
    if (cents.empty()) return std::nan("");
    std::sort(cents.begin(), cents.end());
    return cents[cents.size() / 2];
}

/// The document as its record writes it (analysis and audio are not part of it).
inline std::string document_text(const Session& session) {
    return zandrel_vocrest_json::write(zandrel_vocrest_json::to_value(session.document));
}

/// A new session whose macro settings are the macro code defaults (those of the older rule
/// sets, without the rules-7 layer's tolerance laws, level measure and dead zone), which the
/// quantize and leveling cases are worked out against.
inline Session code_default_macros_session() {
    Session session = Session::make(48000);
    const Value layer = Value::object({{"macros", zandrel_vocrest_json::to_value(tuning_settings::MacroConfig{})}});
    if (!session.push_settings_layer(layer)) std::abort();
    return session;
}

}  // namespace macro_fixtures
