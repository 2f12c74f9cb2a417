// A session around a sung source made in code and detected by the detection pipeline, for the
// tests that hear an edit in the rendered audio; and a plain autocorrelation pitch and level
// measure over a stretch of the render.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace sung_session {

using zandrel_vocrest_commands::Session;

constexpr std::uint32_t rate = 48000;

/// Two sung notes, A3 then C4 (0.7 s each with a short gap), detected as melodic.
inline Session make() {
    namespace ts = zandrel_vocrest_testing::test_signals;
    Session session = Session::make(rate);
    ts::Signal signal;
    signal.rate = rate;
    std::mt19937 rng(11);
    ts::append_phrase(signal, {.seconds = 0.7, .start_hz = 220.0, .end_hz = 220.0, .gap_seconds = 0.15}, rng);
    ts::append_phrase(signal, {.seconds = 0.7, .start_hz = 261.63, .end_hz = 261.63, .gap_seconds = 0.15}, rng);

    auto& document = session.document;
    std::uint64_t next_id = document.next_note_id;
    zandrel_vocrest_math::ProgressFn progress = [](float) { return true; };
    auto detection = zandrel_vocrest_analysis::detect({.samples = signal.samples,
                                                       .sample_rate = rate,
                                                       .algorithm = zandrel_vocrest_model::Algorithm::melodic,
                                                       .config = &session.settings().detect},
                                                      next_id, progress);
    document.next_note_id = next_id;
    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = "sung";
    source.sample_rate = rate;
    source.channels = 1;
    source.length = static_cast<std::int64_t>(signal.samples.size());
    if (detection) {
        source.notes = std::move(detection->notes);
        source.potential_notes = std::move(detection->potential_notes);
        source.algorithm = detection->analysis.algorithm;
        source.analysis = zandrel_vocrest_model::share(std::move(detection->analysis));
    }
    zandrel_vocrest_model::Track track;
    track.id = document.take_track_id();
    track.clips.push_back({source.id, 0, 0, source.length});
    document.tracks.push_back(track);
    session.audio[source.id] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::mono(rate, std::move(signal.samples)));
    document.sources.push_back(std::move(source));
    return session;
}

/// The middle half of a note's span in project samples (its source starts at project 0).
struct Stretch {
    std::size_t from = 0;
    std::size_t to = 0;
};
inline Stretch middle(const zandrel_vocrest_model::Note& note) {
    const auto length = note.span.end - note.span.start;
    return {static_cast<std::size_t>(note.span.start + length / 4), static_cast<std::size_t>(note.span.end - length / 4)};
}

/// The fundamental in Hz over [from, to): the shortest lag between 80 and 800 Hz whose
/// normalised autocorrelation peaks within 10 % of the highest (so that twice the period
/// does not win), refined by a parabola through its neighbours.
inline double f0_hz(const std::vector<float>& x, Stretch at) {
    const std::size_t n = at.to - at.from;
    const std::size_t min_lag = rate / 800;
    const std::size_t max_lag = rate / 80;
    std::vector<double> r(max_lag + 2, 0.0);
    for (std::size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (std::size_t i = at.from; i + lag < at.from + n; ++i) {
            sum += static_cast<double>(x[i]) * x[i + lag];
            e0 += static_cast<double>(x[i]) * x[i];
            e1 += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        r[lag] = sum / std::sqrt(e0 * e1 + 1e-30);
    }
    double highest = 0.0;
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) highest = std::max(highest, r[lag]);
    std::size_t best = min_lag;
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
        if (r[lag] >= 0.9 * highest && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            best = lag;
            break;
        }
    }
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return rate / (static_cast<double>(best) + shift);
}

inline double cents_between(double from_hz, double to_hz) { return 1200.0 * std::log2(to_hz / from_hz); }

}  // namespace sung_session
