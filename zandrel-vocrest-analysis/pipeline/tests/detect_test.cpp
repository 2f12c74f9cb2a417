// The detection pipeline end to end on generated takes with known notes: sensible notes,
// the algorithm families, ids that never repeat, the sibilant switch, deferred beats, the
// progress bar and cancellation, the beat thread beside the note stages; and on espeak-ng
// syllables when espeak-ng is installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "zandrel_vocrest_analysis/auto_choice.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_testing/note_signals.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::Algorithm;

namespace {

za::DetectConfig classic() {
    za::DetectConfig config;
    config.tracker = za::Tracker::yin_viterbi;
    return config;
}

za::DetectOutcome run(const note_signals::Take& take, std::optional<Algorithm> algorithm,
                                 const za::DetectConfig& config, za::ProgressFn progress, std::uint64_t& next_id,
                                 const zandrel_vocrest_model::AlgorithmParams* params = nullptr) {
    return za::detect({.samples = take.samples, .sample_rate = take.rate, .algorithm = algorithm, .params = params,
                       .config = &config},
                      next_id, progress);
}

note_signals::NoteScores score(const za::Detection& d, const note_signals::Take& take) {
    std::vector<note_signals::Detected> found;
    for (const auto& n : d.notes) found.push_back({static_cast<double>(n.onset()) / take.rate, n.analysed.centre_cents});
    return note_signals::score(found, take);
}

za::ProgressFn recorder(std::vector<float>& reports) {
    return [&reports](float x) {
        reports.push_back(x);
        return true;
    };
}

// Two legato phrases of 0.4 s notes, with 0.4 s of silence before, 0.55 s between and 0.4 s
// after them.
note_signals::Take two_phrases(const char* name, const std::vector<double>& first, const std::vector<double>& second,
                               std::uint32_t rate) {
    auto take = note_signals::make_take(name, rate);
    note_signals::Controls c;
    note_signals::silence(c, 0.4, rate);
    note_signals::legato_phrase(c, take, first, 0.4, 0.06);
    note_signals::silence(c, 0.55, rate);
    note_signals::legato_phrase(c, take, second, 0.4, 0.06);
    note_signals::silence(c, 0.4, rate);
    return note_signals::finish(std::move(take), c, 5);
}

// A steady 60 Hz hum with its second harmonic at half its amplitude added to `samples`, the
// pair's peak `under_db` under theirs.
void add_hum(std::vector<float>& samples, std::uint32_t rate, double under_db) {
    float peak = 0.0f;
    for (const float v : samples) peak = std::max(peak, std::fabs(v));
    const double a = peak * std::pow(10.0, -under_db / 20.0) / 1.5;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * 60.0 * static_cast<double>(i) / rate;
        samples[i] += static_cast<float>(a * (std::cos(w) + 0.5 * std::cos(2.0 * w)));
    }
}

// What espeak-ng says for `arguments`, read from its standard output (16-bit WAV); an empty
// take when it does not run.
note_signals::Take espeak_take(const std::string& arguments) {
    note_signals::Take take = note_signals::make_take("espeak", 22050);
    std::vector<char> bytes;
    if (FILE* pipe = ::popen(("espeak-ng --stdout " + arguments + " 2>/dev/null").c_str(), "r")) {
        char block[4096];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) bytes.insert(bytes.end(), block, block + got);
        ::pclose(pipe);
    }
    for (std::size_t p = 12; p + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[p + 4], 4);
        if (!std::memcmp(&bytes[p], "fmt ", 4)) std::memcpy(&take.rate, &bytes[p + 12], 4);
        if (!std::memcmp(&bytes[p], "data", 4)) {
            // A piped stream declares no length: the data runs to the end.
            const std::size_t end = size == 0 || size == 0xFFFFFFFFu ? bytes.size() : std::min(bytes.size(), p + 8 + size);
            for (std::size_t i = p + 8; i + 1 < end; i += 2) {
                std::int16_t v = 0;
                std::memcpy(&v, &bytes[i], 2);
                take.samples.push_back(v / 32768.0f);
            }
            break;
        }
        p += 8 + size;
    }
    return take;
}

}  // namespace

TEST(DetectTest, SungTakesYieldTheirNotes) {
    const auto config = classic();
    for (const auto& take : {note_signals::legato_scales(), note_signals::staccato_syllables()}) {
        SCOPED_TRACE(take.name);
        std::uint64_t id = 0;
        std::vector<float> reports;
        const auto d = run(take, Algorithm::melodic, config, recorder(reports), id);
        ASSERT_TRUE(d);
        const auto s = score(*d, take);
        EXPECT_GE(s.f(), 0.9) << s.matched << " of " << s.truth << " matched, " << s.detected << " detected";
        for (double e : s.centre_errors_cents) EXPECT_LT(e, 10.0);
        EXPECT_EQ(d->analysis.algorithm, Algorithm::melodic);
        EXPECT_EQ(d->analysis.params, za::default_params(Algorithm::melodic));
        EXPECT_EQ(d->analysis.version, 1u);
        EXPECT_EQ(d->analysis.tracker, "yin-viterbi-1");
        // The rows only the scores read are given back once they are made.
        EXPECT_TRUE(d->analysis.frames.mfcc.empty());
        EXPECT_TRUE(d->analysis.frames.envelope_peaks.empty());
        EXPECT_EQ(d->analysis.frames.rms.size(), d->analysis.frames.size());
        EXPECT_TRUE(std::is_sorted(d->notes.begin(), d->notes.end(),
                                   [](const auto& a, const auto& b) { return a.span.start < b.span.start; }));
        // Ids never repeat across the notes and the potential notes, and the counter moved past them.
        std::set<std::uint64_t> ids;
        for (const auto& n : d->notes) EXPECT_TRUE(ids.insert(n.id).second);
        for (const auto& n : d->potential_notes) EXPECT_TRUE(ids.insert(n.id).second);
        EXPECT_EQ(id, ids.size());
        // The bar rises to 1 through every stage's end.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), 1.0f);
        for (float share : {0.25f, 0.30f, 0.38f, 0.42f, 0.5f})
            EXPECT_NE(std::find(reports.begin(), reports.end(), share), reports.end()) << share;
    }
}

TEST(DetectTest, PercussiveAlgorithmsSliceWithoutPitch) {
    const auto take = note_signals::click_track();
    std::uint64_t id = 0;
    const auto d = run(take, Algorithm::percussive, classic(), za::progress::never_cancels(), id);
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->notes.empty());
    EXPECT_TRUE(d->potential_notes.empty());
    const auto& f = d->analysis.frames;
    for (std::size_t k = 0; k < d->notes.size(); ++k) {
        EXPECT_EQ(d->notes[k].id, k + 1);   // 1, 2, 3 ... from a counter at 0
        // A slice's pitch is one its frames measured; one without a pitched frame is no
        // pitched note.
        float low = INFINITY, high = -INFINITY;
        for (auto i = static_cast<std::size_t>(d->notes[k].span.start / f.hop);
             i < static_cast<std::size_t>(d->notes[k].span.end / f.hop) && i < f.f0_hz.size(); ++i)
            if (f.f0_hz[i] > 0.0f) {
                const float cents = static_cast<float>(1200.0 * std::log2(f.f0_hz[i] / 440.0) + 6900.0);
                low = std::min(low, cents);
                high = std::max(high, cents);
            }
        if (d->notes[k].analysed.plausibility > 0.0f) {
            EXPECT_GE(d->notes[k].analysed.centre_cents, low);
            EXPECT_LE(d->notes[k].analysed.centre_cents, high);
        } else {
            EXPECT_GT(low, high) << "a slice with pitched frames reported as unpitched";
        }
        EXPECT_FALSE(d->notes[k].analysed.onset);
        EXPECT_TRUE(d->notes[k].analysed.sibilants.empty());
    }
    EXPECT_TRUE(d->analysis.sibilants.empty());
    EXPECT_GT(id, d->notes.back().id);
}

TEST(DetectTest, PolyphonicRequestsAreDetectedAsMelodicWithANotice) {
    const auto take = note_signals::legato_scales();
    std::uint64_t id = 0;
    const auto d = run(take, Algorithm::poly_decay, classic(), za::progress::never_cancels(), id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->analysis.algorithm, Algorithm::poly_decay);
    ASSERT_FALSE(d->warnings.empty());
    EXPECT_EQ(d->warnings.back(), za::auto_choice::missing_feature_warning(Algorithm::poly_decay));
    EXPECT_GE(d->notes.size(), 20u);
}

TEST(DetectTest, SibilantSwitchAndDeferredBeats) {
    const auto take = note_signals::staccato_syllables();
    auto config = classic();
    config.defer_beats = true;
    auto params = za::default_params(Algorithm::melodic);
    params.sibilant_handling = false;
    std::uint64_t id = 0;
    std::vector<float> reports;
    const auto d = run(take, Algorithm::melodic, config, recorder(reports), id, &params);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->analysis.sibilants.empty());
    for (const auto& n : d->notes) EXPECT_TRUE(n.analysed.sibilants.empty());
    EXPECT_FALSE(d->analysis.beats.is_some());
    EXPECT_EQ(reports.back(), 1.0f);
    // With sibilant handling on, the consonants are found.
    id = 0;
    const auto with = run(take, Algorithm::melodic, config, za::progress::never_cancels(), id);
    ASSERT_TRUE(with);
    EXPECT_FALSE(with->analysis.sibilants.empty());
}

TEST(DetectTest, AStopEndsTheRunAtThatReport) {
    const auto take = note_signals::legato_scales();
    for (int stop_at : {1, 3, 1000}) {
        SCOPED_TRACE(stop_at);
        int calls = 0;
        float last = -1.0f;
        std::uint64_t id = 0;
        za::ProgressFn progress = [&](float x) {
            ++calls;
            last = x;
            return calls < stop_at || x >= 0.5f;   // 1000: stops only in the beat stage
        };
        const auto d = run(take, Algorithm::melodic, classic(), progress, id);
        if (stop_at == 1000) {
            EXPECT_TRUE(d);
            continue;
        }
        EXPECT_FALSE(d);
        EXPECT_EQ(calls, stop_at);
        EXPECT_LT(last, 0.5f);
    }
    // A stop inside the potential-note stage: the run ends within that batch.
    int in_stage = 0;
    std::uint64_t id = 0;
    za::ProgressFn progress = [&](float x) {
        if (x > 0.42f && x < 0.5f) return ++in_stage < 1;
        return true;
    };
    auto config = classic();
    config.assign.progress_batch_notes = 1;
    EXPECT_FALSE(run(take, Algorithm::melodic, config, progress, id));
    EXPECT_EQ(in_stage, 1);
}

TEST(DetectTest, BeatsBesideTheNotesGiveTheSameResult) {
    // The neural tracker's outcome reaches the beat driver from its thread: here the text of a
    // missing network, which the driver keeps as the note of the onset tracker's beats.
    struct Case {
        note_signals::Take take;
        Algorithm algorithm;
    };
    for (const auto& [take, algorithm] : {Case{note_signals::staccato_syllables(), Algorithm::melodic},
                                          Case{note_signals::click_track(), Algorithm::percussive}}) {
        SCOPED_TRACE(take.name);
        auto config = classic();
        config.tempo.neural.model_path = std::filesystem::path("/nonexistent/beat-model.onnx");
        std::uint64_t id = 0;
        const auto after = run(take, algorithm, config, za::progress::never_cancels(), id);
        config.beats_beside_notes = true;
        std::uint64_t beside_id = 0;
        std::vector<float> reports;
        std::vector<std::thread::id> callers;
        za::ProgressFn progress = [&](float x) {
            reports.push_back(x);
            callers.push_back(std::this_thread::get_id());
            return true;
        };
        const auto beside = run(take, algorithm, config, progress, beside_id);
        ASSERT_TRUE(after);
        ASSERT_TRUE(beside);
        // As JSON text: the curves hold NaN where a frame has no pitch, which == never matches.
        EXPECT_EQ(json::write(json::to_value(beside->notes)), json::write(json::to_value(after->notes)));
        EXPECT_EQ(json::write(json::to_value(beside->potential_notes)),
                  json::write(json::to_value(after->potential_notes)));
        EXPECT_EQ(beside_id, id);
        ASSERT_TRUE(after->analysis.beats.is_some());
        EXPECT_EQ(*beside->analysis.beats.as_ref(), *after->analysis.beats.as_ref());
        EXPECT_NE(beside->analysis.beats.as_ref()->tracker_note.find("the Beat This model is not installed"),
                  std::string::npos)
            << beside->analysis.beats.as_ref()->tracker_note;
        // The run's own callback is only ever called on the calling thread, up to the end of the bar.
        for (const auto& caller : callers) EXPECT_EQ(caller, std::this_thread::get_id());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), 1.0f);
    }
}

TEST(DetectTest, AStopWhileTheBeatThreadRunsEndsTheRun) {
    // A stop at the first report, at the end of segmentation and inside the potential notes:
    // no result, no further report, and the beat thread is waited for before the return.
    const auto take = note_signals::legato_scales();
    auto config = classic();
    config.beats_beside_notes = true;
    config.assign.progress_batch_notes = 1;
    for (float stop_from : {0.0f, 0.38f, 0.43f}) {
        SCOPED_TRACE(stop_from);
        std::vector<float> reports;
        za::ProgressFn progress = [&](float x) {
            reports.push_back(x);
            return x < stop_from;
        };
        std::uint64_t id = 0;
        EXPECT_FALSE(run(take, Algorithm::melodic, config, progress, id));
        ASSERT_FALSE(reports.empty());
        EXPECT_GE(reports.back(), stop_from);
        EXPECT_LT(reports.back(), 0.5f);
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [&](float x) { return x >= stop_from; }), 1);
    }
}

TEST(DetectTest, EspeakSyllablesAtSetPitches) {
    if (std::system("espeak-ng --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
    // Three sung-out syllables at one pitch each, with pauses between them.
    const auto take = espeak_take("-p 50 -s 100 -m '<speak><prosody range=\"0\">laa <break time=\"300ms\"/> laa "
                                  "<break time=\"300ms\"/> laa</prosody></speak>'");
    ASSERT_FALSE(take.samples.empty());
    std::uint64_t id = 0;
    const auto d = run(take, Algorithm::melodic, classic(), za::progress::never_cancels(), id);
    ASSERT_TRUE(d);
    std::vector<float> centres;
    for (const auto& n : d->notes)
        if (n.analysed.plausibility > 0.5f) centres.push_back(n.analysed.centre_cents);
    ASSERT_EQ(centres.size(), 3u);
    // One set pitch: the three centres agree within a few cents.
    const auto [lo, hi] = std::minmax_element(centres.begin(), centres.end());
    EXPECT_LT(*hi - *lo, 15.0f);
}

TEST(DetectTest, ATakeRecordedQuietlyIsVoicedAndChosenAsWhenRecordedLoud) {
    // One spoken sentence with its peak at -3 and at -45 dBFS: the default tracker voices the
    // same frames at the same pitch, and the automatic choice is the same.
    if (std::system("espeak-ng --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
    const auto spoken = espeak_take("'The quick brown fox jumps over the lazy dog, and then it runs away into the forest.'");
    ASSERT_FALSE(spoken.samples.empty());
    float peak = 0.0f;
    for (float v : spoken.samples) peak = std::max(peak, std::fabs(v));
    std::vector<za::Detection> found;
    for (const double dbfs : {-3.0, -45.0}) {
        auto take = spoken;
        for (float& v : take.samples) v = static_cast<float>(v / peak * std::pow(10.0, dbfs / 20.0));
        std::uint64_t id = 0;
        auto d = run(take, std::nullopt, za::DetectConfig{}, za::progress::never_cancels(), id);
        ASSERT_TRUE(d);
        found.push_back(std::move(*d));
    }
    EXPECT_EQ(found[1].analysis.algorithm, found[0].analysis.algorithm);
    const auto& loud = found[0].analysis.frames.f0_hz;
    const auto& quiet = found[1].analysis.frames.f0_hz;
    ASSERT_EQ(loud.size(), quiet.size());
    std::size_t voiced = 0, kept = 0;
    std::vector<double> cents;
    for (std::size_t i = 0; i < loud.size(); ++i) {
        if (!std::isfinite(loud[i])) continue;
        ++voiced;
        if (!std::isfinite(quiet[i])) continue;
        ++kept;
        cents.push_back(std::fabs(1200.0 * std::log2(quiet[i] / loud[i])));
    }
    ASSERT_GT(voiced, 200u);
    EXPECT_GE(static_cast<double>(kept), 0.98 * static_cast<double>(voiced)) << kept << " of " << voiced;
    std::sort(cents.begin(), cents.end());
    EXPECT_LT(cents[cents.size() / 2], 1.0);
}

TEST(DetectTest, RoomNoiseAndBreathsBetweenPhrasesMakeNoNotes) {
    // Two sung phrases in a room: white noise about 45 dB below the voice throughout, and a
    // breath of 0.3 s (noise below 3.5 kHz, 20 dB louder than the room) before the second phrase.
    const std::uint32_t rate = 48000;
    auto take = two_phrases("phrases with room noise and a breath", {60, 62, 64}, {67, 65, 64}, rate);
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const std::size_t breath_from = note_signals::samples_of(1.75, rate), breath_to = note_signals::samples_of(2.05, rate);
    double low = 0.0;
    for (std::size_t i = 0; i < take.samples.size(); ++i) {
        low += 0.35 * (gauss(rng) - low);   // one pole near 3.5 kHz
        double breath = 0.0;
        if (i >= breath_from && i < breath_to) {
            const double x = static_cast<double>(i - breath_from) / static_cast<double>(breath_to - breath_from);
            breath = 0.03 * std::sin(std::numbers::pi * x) * low;
        }
        take.samples[i] += static_cast<float>(0.0015 * gauss(rng) + breath);
    }
    for (const auto& config : {za::DetectConfig{}, classic()}) {
        SCOPED_TRACE(config.tracker == za::Tracker::yin_viterbi ? "classic" : "default");
        std::uint64_t id = 0;
        const auto d = run(take, Algorithm::melodic, config, [](float) { return true; }, id);
        ASSERT_TRUE(d);
        for (const auto& n : d->notes)
            EXPECT_GT(n.analysed.plausibility, 0.0f) << "note without pitch at " << static_cast<double>(n.span.start) / rate
                                                     << " s, " << static_cast<double>(n.span.end - n.span.start) / rate
                                                     << " s long, " << n.analysed.sibilants.size() << " sibilants";
        const auto s = score(*d, take);
        EXPECT_EQ(s.detected, 6u);
        EXPECT_EQ(s.matched, 6u);
    }
}

TEST(DetectTest, ANoiseFloorAloneTakesNoNotesAndAQuietVoiceStillDoes) {
    // 16-bit dither (a peak of 1 LSB) over a second of digital silence, white noise at -71
    // and -50 dBFS RMS, hiss at -65 dBFS RMS with crackles 20 to 40 dB over it, and a 50 Hz
    // hum alone at -28 dBFS peak: the floor of a take, at any level, with nothing pitched in it.
    const std::uint32_t rate = 48000;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const auto dither = [&] { return static_cast<float>(std::round(uniform(rng) - uniform(rng)) / 32768.0); };
    const std::size_t length = rate;
    std::vector<std::pair<const char*, std::vector<float>>> floors;
    floors.emplace_back("dither", std::vector<float>(length));
    for (float& v : floors.back().second) v = dither();
    for (const auto& [name, dbfs] : {std::pair{"noise at -71 dBFS", -71.0}, std::pair{"noise at -50 dBFS", -50.0}}) {
        floors.emplace_back(name, std::vector<float>(length));
        for (float& v : floors.back().second) v = static_cast<float>(std::pow(10.0, dbfs / 20.0) * gauss(rng));
    }
    floors.emplace_back("hiss with crackles", std::vector<float>(3 * length));
    double hiss = 0.0;
    for (float& v : floors.back().second) {
        hiss += 0.5 * (gauss(rng) - hiss);
        v = static_cast<float>(0.001 * hiss);   // about -65 dBFS RMS
    }
    for (std::size_t at = 2000; at + 600 < 3 * length; at += 4000 + static_cast<std::size_t>(uniform(rng) * 8000)) {
        const double amp = std::pow(10.0, (-25.0 - 20.0 * uniform(rng)) / 20.0), decay = 10.0 + 80.0 * uniform(rng);
        for (std::size_t k = 0; k < 500; ++k)
            floors.back().second[at + k] += static_cast<float>(amp * std::exp(-static_cast<double>(k) / decay) * (k % 2 ? -1 : 1));
    }
    floors.emplace_back("a 50 Hz hum alone", std::vector<float>(2 * length));
    for (std::size_t i = 0; i < 2 * length; ++i) {
        const double w = 2.0 * std::numbers::pi * 50.0 * static_cast<double>(i) / rate;
        floors.back().second[i] = static_cast<float>(0.0398 / 1.4 * (std::sin(w) + 0.4 * std::sin(2.0 * w))) + dither();
    }
    for (const auto& [name, samples] : floors)
        for (const auto algorithm : {std::optional<Algorithm>{}, std::optional{Algorithm::melodic},
                                     std::optional{Algorithm::percussive}}) {
            SCOPED_TRACE(std::string(name) + (algorithm ? " as " + std::string(zandrel_vocrest_model::json_name(*algorithm)) : ""));
            std::uint64_t id = 0;
            const za::DetectConfig config;
            za::ProgressFn progress = [](float) { return true; };
            const auto d = za::detect({.samples = samples, .sample_rate = rate, .algorithm = algorithm, .config = &config},
                                      id, progress);
            ASSERT_TRUE(d);
            EXPECT_TRUE(d->notes.empty()) << d->notes.size() << " notes, the first at MIDI "
                                          << (d->notes.empty() ? 0.0f : d->notes[0].analysed.centre_cents / 100.0f);
        }

    // A phrase sung 45 dB under full scale over the same dither, and one whose level never
    // rises 10 dB over the white noise it is sung in (the gate's margin), keep their notes:
    // the gate removes only what holds no pitch.
    auto phrase = note_signals::make_take("quiet phrase", rate);
    note_signals::Controls c;
    note_signals::silence(c, 0.3, rate);
    note_signals::legato_phrase(c, phrase, {60, 62, 64}, 0.4, 0.06);
    note_signals::silence(c, 0.3, rate);
    phrase = note_signals::finish(std::move(phrase), c, 5);
    float peak = 0.0f;
    for (float v : phrase.samples) peak = std::max(peak, std::fabs(v));
    struct Quiet {
        const char* name;
        float peak;       // the voice's peak sample
        double noise;     // RMS of white noise under it (dither when 0)
    };
    for (const Quiet& q : {Quiet{"45 dB under full scale", 0.0056f, 0.0},
                           Quiet{"under 10 dB over a noise floor", 0.0045f, 0.001}}) {
        SCOPED_TRACE(q.name);
        auto take = phrase;
        for (float& v : take.samples)
            v = v / peak * q.peak + (q.noise > 0.0 ? static_cast<float>(q.noise * gauss(rng)) : dither());
        std::uint64_t id = 0;
        const auto d = run(take, std::nullopt, za::DetectConfig{}, [](float) { return true; }, id);
        ASSERT_TRUE(d);
        if (q.noise > 0.0) {
            // The voice's loudest frame lies under the gate's 10 dB over the noise.
            const auto& rms = d->analysis.frames.rms;
            std::vector<float> sorted(rms.begin(), rms.end());
            std::sort(sorted.begin(), sorted.end());
            EXPECT_LT(sorted.back(), sorted[(sorted.size() - 1) / 10] * 3.1622777f);
        }
        const auto s = score(*d, take);
        EXPECT_EQ(s.matched, 3u);
        EXPECT_EQ(s.detected, 3u);
    }
}

TEST(DetectTest, AMainsHumUnderALowVoiceTakesNoNotesAndNoPeriods) {
    // Two low sung phrases (110 to 147 Hz) over a steady 60 Hz hum with its second harmonic at
    // half its amplitude, the pair's peak 15 dB under the voice's.
    const std::uint32_t rate = 48000;
    auto take = two_phrases("low phrases over a hum", {45, 47, 48}, {50, 48, 47}, rate);
    add_hum(take.samples, rate, 15.0);
    for (const auto& config : {za::DetectConfig{}, classic()}) {
        SCOPED_TRACE(config.tracker == za::Tracker::yin_viterbi ? "classic" : "default");
        std::uint64_t id = 0;
        const auto d = run(take, Algorithm::melodic, config, [](float) { return true; }, id);
        ASSERT_TRUE(d);
        for (const auto& n : d->notes)
            if (n.kind == zandrel_vocrest_model::NoteKind::active)
                EXPECT_GT(n.analysed.centre_cents, 4450.0f) << "note at " << static_cast<double>(n.span.start) / rate
                                                            << " s, MIDI " << n.analysed.centre_cents / 100.0f;
        // No voiced frame reads the hum or the voice an octave down.
        const auto& f0 = d->analysis.frames.f0_hz;
        EXPECT_EQ(std::count_if(f0.begin(), f0.end(), [](float hz) { return hz < 100.0f; }), 0);
        const auto s = score(*d, take);
        EXPECT_EQ(s.matched, 6u);
    }
}

TEST(DetectTest, TheTakeWithoutItsHumIsTheNotchedTakeAndALongOneLivesInAMapping) {
    // Marked samples map from 1 MiB on: 8 s at 48 kHz are 1.5 MiB, 2 s half a MiB.
    const std::uint32_t rate = 48000;
    const std::size_t saved = zandrel_vocrest_model::ChannelSamples::mapping_threshold();
    zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(std::size_t{1} << 20);
    for (const double seconds : {8.0, 2.0}) {
        SCOPED_TRACE(seconds);
        auto take = two_phrases("low phrases over a hum", {45, 47, 48}, {50, 48, 47}, rate);
        take.samples.resize(static_cast<std::size_t>(seconds * rate), 0.0f);
        const auto voice = take.samples;
        EXPECT_FALSE(za::take_without_hum(voice, rate));
        add_hum(take.samples, rate, 15.0);
        const auto quiet = za::take_without_hum(take.samples, rate);
        ASSERT_TRUE(quiet);
        EXPECT_EQ(quiet->samples.is_mapped(), seconds > 4.0);
        const auto found = zandrel_vocrest_math::hum::find_hum(take.samples, rate);
        ASSERT_TRUE(found);
        EXPECT_EQ(quiet->hum.lines_hz, found->lines_hz);
        EXPECT_TRUE(quiet->samples == zandrel_vocrest_math::hum::without_hum(take.samples, rate, *found));
    }
    zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(saved);
}

TEST(DetectTest, AHumInsideTheSearchedRangeTakesNoPeriodAfterWordsCutOff) {
    // Three words of a voice at 150 Hz, each cut off abruptly, over a 60 Hz hum (and its
    // second harmonic) 25 dB under the voice: what taking the hum out leaves at its period
    // after each cut is no voice.
    const std::uint32_t rate = 48000;
    std::vector<float> samples(static_cast<std::size_t>(3.4 * rate), 0.0f);
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * std::numbers::pi * 150.0 / rate;
        const double in_word = std::fmod(t, 1.1);
        if (t < 3.3 && in_word >= 0.4 && in_word < 0.9) {
            double v = 0.0;
            for (int h = 1; h <= 10; ++h) v += std::sin(h * phase) / h;
            samples[i] = static_cast<float>(0.3 * v);
        }
    }
    add_hum(samples, rate, 25.0);
    const za::DetectConfig config;
    std::uint64_t id = 0;
    za::ProgressFn go_on = za::progress::never_cancels();
    const auto d = za::detect({.samples = samples, .sample_rate = rate, .algorithm = Algorithm::melodic, .config = &config},
                              id, go_on);
    ASSERT_TRUE(d);
    for (const auto& n : d->notes)
        if (n.kind == zandrel_vocrest_model::NoteKind::active)
            EXPECT_GT(n.analysed.centre_cents, 3600.0f) << "note at " << static_cast<double>(n.span.start) / rate
                                                        << " s, MIDI " << n.analysed.centre_cents / 100.0f;
    const auto& f0 = d->analysis.frames.f0_hz;
    EXPECT_EQ(std::count_if(f0.begin(), f0.end(), [](float hz) { return hz < 63.0f; }), 0);
}
