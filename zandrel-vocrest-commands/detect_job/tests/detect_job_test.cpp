/*
 * Tests the path from a raw buffer to an installed detection on synthetic signals: adding and
 * converting sources, building a job, running it, and installing or refusing its result. Deferred
 * beats are checked against a reference session that detects beats with the notes, so the two ways
 * must agree exactly. Most tests start from `with_source`, whose single source has id 1, and then
 * look at the document, the selection, the undo history and the returned summary.
 */
#include "zandrel_vocrest_commands/detect_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <random>

#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace {

using namespace zandrel_vocrest_commands;
using namespace zandrel_vocrest_commands::cmd_source;
using zandrel_vocrest_model::AudioBuffer;
namespace test_signals = zandrel_vocrest_testing::test_signals;

// Half of 44100, so a take made at that rate must come out of the conversion with half its frames.
constexpr std::uint32_t rate = 22050;

// Four sung notes with breaths and gaps, about two seconds.
AudioBuffer sung(std::uint32_t at = rate) {
    test_signals::Signal signal;
    signal.rate = at;
    // Seeded anew in each call, so that two takes at one rate have equal samples and can be
    // compared by hash.
    std::mt19937 rng(3);
    for (double hz : {196.0, 220.0, 246.94, 196.0}) {
        test_signals::Phrase phrase;
        phrase.seconds = 0.4;
        phrase.start_hz = phrase.end_hz = hz;
        phrase.breath_seconds = 0.03;
        phrase.gap_seconds = 0.12;
        test_signals::append_phrase(signal, phrase, rng);
    }
    return AudioBuffer::mono(at, std::move(signal.samples));
}

// A session holding one undetected source of the sung take.
Session with_source(std::uint32_t rules = 7) {
    // Differs from the take's 22050 on purpose: the first source has to replace the session's
    // rate.
    Session session = Session::make(48000);
    session.document.rules = rules;
    session.refresh_settings();
    EXPECT_EQ(*add_buffer_source_undetected(session, {.name = "take", .path = "take.wav", .buffer = sung()}), 1u);
    return session;
}

// Uses EXPECT because the ASSERT macros return without a value and so do not fit a function that
// returns one. A failed run yields an empty detection, which keeps the caller from dereferencing
// an error.
Detection run(const DetectJob& job) {
    // Needs a name, since `run` takes its progress function by non-const reference.
    auto never = zandrel_vocrest_math::progress::never_cancels();
    auto detection = job.run(never);
    EXPECT_TRUE(detection);
    return detection ? std::move(*detection) : Detection{};
}

// Follows a first source that sets the rate, a second that is converted to it and detected, and
// then a replacement of the first one's audio.
TEST(DetectJobTest, BufferSourcesTakeTheFirstRateAndConvertLaterOnes) {
    Session session = with_source();
    const auto& first = session.document.sources.at(0);
    EXPECT_EQ(session.document.sample_rate, rate);
    EXPECT_EQ(session.document.tempo.sample_rate, rate);
    EXPECT_EQ(first.sha256, sung().sha256());
    EXPECT_EQ(first.length, static_cast<std::int64_t>(sung().frames()));
    EXPECT_FALSE(first.analysis);
    ASSERT_EQ(session.document.tracks.size(), 1u);
    EXPECT_EQ(session.document.tracks[0].name, "take");

    // The only step here that detects: the first source was added without an analysis, this one
    // must have it on return.
    auto second = add_buffer_source(session, {.name = "other", .path = "", .buffer = sung(44100), .position = 10});
    ASSERT_TRUE(second);
    const auto* converted = session.document.source(*second);
    EXPECT_EQ(converted->length, static_cast<std::int64_t>(sung(44100).frames() / 2));
    EXPECT_EQ(session.audio_of(*second)->sample_rate, rate);
    EXPECT_TRUE(converted->analysis);
    EXPECT_EQ(session.document.tracks[1].clips[0].position, 10);

    // The rates match, so no conversion takes place and the error comes from the lookup of the id.
    EXPECT_EQ(replace_source_audio(session, 7, sung()).error().text(), "invalid arguments: no source 7");
    // Two channels of 100 frames, unlike the mono take, so length, channel count and hash must all
    // be renewed.
    ASSERT_TRUE(replace_source_audio(session, 1, AudioBuffer::silent(rate, 2, 100)));
    EXPECT_EQ(session.document.source(1)->length, 100);
    EXPECT_EQ(session.document.source(1)->channels, 2u);
    EXPECT_EQ(session.document.source(1)->sha256, AudioBuffer::silent(rate, 2, 100).sha256());
}

// A progress function that returns false asks for a stop, and `run` must then return the cancelled
// error instead of a detection.
TEST(DetectJobTest, ARunWhoseProgressSaysStopIsCancelled) {
    Session session = with_source();
    auto job = first_detect_job(session, 1, std::nullopt);
    ASSERT_TRUE(job);
    zandrel_vocrest_math::ProgressFn refuse = [](float) { return false; };
    EXPECT_FALSE(job->run(refuse));
}

TEST(DetectJobTest, InstallGivesFreshIdsEmptiesTheSelectionAndStampsByRules) {
    // The two sides of the limit in `analysis_stamp`: below 7 a job carries no stamp, from 7 on it
    // does.
    for (std::uint32_t rules : {6u, 7u}) {
        SCOPED_TRACE(rules);
        Session session = with_source(rules);
        // Starting at 40 makes the order of ids visible. With 3 notes and 2 potential notes, the
        // notes get 40 to 42, the potential notes 43 and 44, and the next id is 45. The selected
        // ids 3 and 4 belong to no installed note and must be dropped.
        session.document.next_note_id = 40;
        session.document.selection = {3, 4};
        auto job = detect_job(session, 1, std::nullopt);   // the source's melodic algorithm
        ASSERT_TRUE(job);
        Detection detection = run(*job);
        const std::size_t notes = detection.notes.size();
        const std::size_t potential = detection.potential_notes.size();
        // Keeps the loops over the notes below from passing on an empty result.
        ASSERT_GE(notes, 3u);
        auto summary = install_first_detection(session, *job, std::move(detection));
        ASSERT_TRUE(summary) << summary.error().text();

        const auto& source = *session.document.source(1);
        EXPECT_EQ((*summary)["notes"], zandrel_vocrest_json::Value(notes));
        // `detect_job` filled in the source's own algorithm, so the job counts as an explicit
        // choice and `auto_algorithm` stays unset.
        EXPECT_EQ((*summary)["automatic"], zandrel_vocrest_json::Value(false));
        EXPECT_EQ((*summary)["algorithm"], zandrel_vocrest_json::Value("melodic"));
        EXPECT_FALSE(session.auto_algorithm);
        EXPECT_EQ(session.document.next_note_id, 40 + notes + potential);
        for (const auto& note : source.notes) EXPECT_LT(note.id, 40 + notes);
        for (const auto& note : source.potential_notes) EXPECT_GE(note.id, 40 + notes);
        EXPECT_TRUE(session.document.selection.empty());
        // A first detection is installed through `install`, which pushes no undo step.
        EXPECT_TRUE(session.undo_stack.empty());
        // Only a stamped job raises the version to 2 and writes the hash; otherwise both stay as
        // the detection delivered them.
        EXPECT_EQ(source.analysis->version, rules >= 7 ? 2u : 1u);
        EXPECT_EQ(source.analysis->settings_hash, rules >= 7 ? *analysis_stamp(session) : "");
    }
}

// A refused installation must leave the session exactly as it was: no undo step, the redo
// history kept, no note ids spent and no remembered algorithm.
TEST(DetectJobTest, RefusedInstallationChangesNothing) {
    Session session = with_source();
    // A push followed by an undo leaves no undo step and one redo step. An installation that
    // pushed its undo step before the checks would show up in both stacks.
    session.push_undo("view.scroll");
    ASSERT_TRUE(session.undo());
    auto job = first_detect_job(session, 1, std::nullopt);
    ASSERT_TRUE(job);
    Detection detection = run(*job);

    // The first case swaps in equal samples in a new buffer object, which must be refused because
    // the check goes by pointer. The second removes the source but leaves its audio in the map, so
    // it passes the audio check and reaches the check for the source.
    struct Case {
        const char* name;
        void (*change)(Session&);
        const char* error;
    } cases[] = {
        {"audio replaced", [](Session& s) { ASSERT_TRUE(replace_source_audio(s, 1, sung())); },
         "the source changed while it was being detected"},
        {"source removed", [](Session& s) { s.document.sources.clear(); }, "invalid arguments: no source 1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case changes its own copy, which shares the audio buffer with the original, so the
        // refusal comes from the change and not from the copying.
        Session changed = session;
        row.change(changed);
        // Taken after the change, so the comparison sees only what the refused installation did.
        const auto before = changed.document;
        // Passes a copy of the detection, as the next case and the final installation need it
        // again.
        auto refused = install_detection(changed, *job, detection);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), row.error);
        EXPECT_EQ(changed.document, before);
        EXPECT_TRUE(changed.undo_stack.empty());
        EXPECT_EQ(changed.redo_stack.size(), 1u);
        EXPECT_FALSE(changed.auto_algorithm);
    }

    // The same detection installs on the untouched session, behind one undo step.
    auto installed = install_detection(session, *job, std::move(detection));
    ASSERT_TRUE(installed);
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"source.detect"});
    EXPECT_TRUE(session.redo_stack.empty());
    // `first_detect_job` leaves the algorithm open, so the summary says automatic and the session
    // remembers the algorithm that was picked.
    EXPECT_EQ((*installed)["automatic"], zandrel_vocrest_json::Value(true));
    EXPECT_EQ(session.auto_algorithm, session.document.source(1)->algorithm);
}

// A job without parameters of its own takes those of the present analysis, unless it names an
// algorithm other than the one that analysis used.
TEST(DetectJobTest, JobsCarryTheInspectorValuesOverOnlyForTheSameOrAutomaticAlgorithm) {
    Session session = with_source();
    EXPECT_EQ(job_with(session, {.source = 9, .algorithm = std::nullopt, .params = std::nullopt}).error().text(),
              "source 9 has no audio");
    ASSERT_TRUE(detect(session, 1, zandrel_vocrest_model::Algorithm::melodic, std::nullopt));
    // Written straight into the installed analysis, as a value to recognize in the jobs built
    // below.
    session.document.source(1)->analysis_mut().params.transients_pct = 70.0f;

    struct Case {
        const char* name;
        std::optional<zandrel_vocrest_model::Algorithm> algorithm;
        bool carried;
    } cases[] = {
        {"automatic", std::nullopt, true},
        {"same algorithm", zandrel_vocrest_model::Algorithm::melodic, true},
        {"another algorithm", zandrel_vocrest_model::Algorithm::percussive, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto job = job_with(session, {.source = 1, .algorithm = row.algorithm, .params = std::nullopt});
        ASSERT_TRUE(job);
        EXPECT_EQ(job->params.has_value(), row.carried);
        if (job->params) EXPECT_EQ(job->params->transients_pct, 70.0f);
        // The job must hold the very buffer of the session, since installation compares the
        // pointers.
        EXPECT_EQ(job->audio, session.audio_of(1));
    }
}

// Runs the deferred detection with both ways of finishing and compares each with beats detected in
// one go.
TEST(DetectJobTest, DeferredBeatsEqualTheBeatsDetectedWithTheNotes) {
    Session reference = with_source();
    ASSERT_TRUE(detect(reference, 1, std::nullopt, std::nullopt));
    const auto& expected = reference.document.source(1)->analysis->beats;

    for (BeatFinish where : {BeatFinish::foreground, BeatFinish::background}) {
        const bool background = where == BeatFinish::background;
        SCOPED_TRACE(background ? "background" : "foreground");
        Session session = with_source();
        auto deferred = detect_deferring(
            session, {.source = 1, .algorithm = std::nullopt, .params = std::nullopt, .beats = BeatTiming::deferred});
        ASSERT_TRUE(deferred);
        // Started from the onsets, beside the note stages, on a thread of their own.
        ASSERT_TRUE(deferred->running_beats);
        // The sender has moved into the running work, so only one of `running_beats` and `beats`
        // is set.
        EXPECT_FALSE(deferred->beats);
        // Holds the analysis by itself, so its beats cell can still be read after the sources are
        // cleared below.
        const auto analysis = session.document.source(1)->analysis;
        EXPECT_TRUE(analysis->beats.is_pending());
        // `finish_beats` reads and writes below the "detection" key, so the summary is nested
        // there first.
        Value result = Value::object({{"detection", deferred->result}});
        const double seconds = result["detection"]["seconds"].as_f64();

        finish_beats(session, 1, *deferred, where, result);
        EXPECT_FALSE(deferred->running_beats);
        EXPECT_EQ(result["detection"].contains("beats"), background);
        if (background) {
            EXPECT_EQ(result["detection"]["beats"], Value("background"));
            // Background finishing returns without waiting and leaves the time alone; foreground
            // finishing adds its wait to it, hence the lower bound in the other branch.
            EXPECT_EQ(result["detection"]["seconds"].as_f64(), seconds);
            session.document.sources.clear();   // the thread needs nothing of the session
        } else {
            EXPECT_FALSE(analysis->beats.is_pending());
            EXPECT_GE(result["detection"]["seconds"].as_f64(), seconds);
        }
        EXPECT_EQ(analysis->beats, expected);
    }
}

TEST(DetectJobTest, BeatsStartedFromTheOnsetsFollowTheWholeRunsOnsets) {
    // Clicks at 120 beats a minute over a low hum: beats that depend on every onset. The
    // beats started beside the note stages must be those found with the notes.
    std::vector<float> samples(static_cast<std::size_t>(rate) * 12);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 110.0 * static_cast<double>(i) / rate));
    // A beat lasts 22050 / 2 = 11025 samples, half a second. The 12 seconds hold 264600 samples,
    // so beats 0 to 23 fit; beat 24 would start at the very end. The added 400 keeps each click
    // inside the buffer, and every fourth click is louder.
    for (std::size_t beat = 0; beat * rate / 2 + 400 < samples.size(); ++beat)
        for (std::size_t k = 0; k < 400; ++k)
            samples[beat * rate / 2 + k] += (beat % 4 == 0 ? 0.8f : 0.5f) * std::exp(-static_cast<float>(k) / 60.0f) *
                                            static_cast<float>(std::sin(0.9 * static_cast<double>(k)));
    auto with_clicks = [&] {
        Session session = Session::make(rate);
        session.document.rules = 7;
        session.refresh_settings();
        EXPECT_EQ(*add_buffer_source_undetected(session, {.name = "clicks", .path = "clicks.wav", .buffer = AudioBuffer::mono(rate, samples)}), 1u);
        return session;
    };
    Session reference = with_clicks();
    ASSERT_TRUE(detect(reference, 1, std::nullopt, std::nullopt));
    const auto& expected = reference.document.source(1)->analysis->beats;
    // Without these two checks, the comparison at the end could pass with no beats on either side.
    ASSERT_TRUE(expected.is_some());
    ASSERT_FALSE(expected.as_ref()->beats.empty());

    Session session = with_clicks();
    auto deferred = detect_deferring(
        session, {.source = 1, .algorithm = std::nullopt, .params = std::nullopt, .beats = BeatTiming::deferred});
    ASSERT_TRUE(deferred);
    ASSERT_TRUE(deferred->running_beats);
    Value result = Value::object({{"detection", deferred->result}});
    // Foreground finishing waits for the cell, so the beats are ready when they are compared.
    finish_beats(session, 1, *deferred, BeatFinish::foreground, result);
    EXPECT_EQ(session.document.source(1)->analysis->beats, expected);
}

// A sender given to `finish_beats` must be answered even when there is nothing to analyze, or
// whoever holds the cell would go on waiting. The result stays empty, as that path returns before
// it writes any key.
TEST(DetectJobTest, FinishingBeatsOfAMissingSourceSendsNone) {
    Session session = with_source();
    BeatsSender sender;
    auto cell = zandrel_vocrest_model::BeatsCell::pending(sender.get_future());
    Value result = Value::object();
    finish_beats(session, 1, std::move(sender), BeatFinish::foreground, result);   // no analysis yet
    EXPECT_EQ(cell.as_ref(), nullptr);
    EXPECT_EQ(result, Value::object());
}

// The match is case-sensitive and wants a string under "origin". A number, a missing key and a
// report that is a bare string must all give false without an error.
TEST(DetectJobTest, TempoOriginTestWantsTheExactText) {
    struct Case {
        const char* report;
        bool passes;
    } cases[] = {
        {R"({"origin": "detected", "median_bpm": 100})", true},
        {R"({"origin": "Detected"})", false},
        {R"({"origin": 1})", false},
        {R"({"median_bpm": 100})", false},
        {R"("detected")", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.report);
        EXPECT_EQ(is_detected_origin(*zandrel_vocrest_json::parse(row.report)), row.passes);
    }
}

}  // namespace
