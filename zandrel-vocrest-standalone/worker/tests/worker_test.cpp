#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <functional>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_standalone/worker.h"
#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace player = zandrel_vocrest_standalone::player;
namespace worker = zandrel_vocrest_standalone::worker;
namespace transfer = zandrel_vocrest_engine::transfer;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;

namespace {

Value run(player::PlayerShared& shared, std::string_view name, Value args) {
    auto result = zandrel_vocrest_commands::registry::execute(shared.session, name, std::move(args));
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().text());
    return result ? *result : Value();
}

// A take of `frames` frames of a 0.5 amplitude ramp, recorded at project position `start`.
transfer::TakePtr make_take(std::size_t frames, std::int64_t start) {
    auto [recorder, feeder] = transfer::recorder(4, 8);
    feeder.stock(1, 1);
    std::vector<float> samples(frames, 0.5f);
    const std::span<const float> channel(samples);
    recorder.process(std::span<const std::span<const float>>(&channel, 1), start, true, true);
    recorder.end_take();
    return feeder.take_finished();
}

// Passes of the play buffer's upkeep until it has nothing left to do; their count.
int settle(worker::Worker& state) {
    int passes = 0;
    while (worker::update_play_buffer(state) && passes < 10000) ++passes;
    return passes;
}

worker::Worker worker_for(const player::PlayerHandle& shared) {
    auto [recorder, feeder] = transfer::recorder(4, 8);
    return worker::Worker{"", shared, std::move(feeder)};
}

TEST(PlayBufferTest, ClicksAndLevelOfAnEmptyProject) {
    struct Case {
        std::uint32_t numerator;
        float master_db;
        std::uint32_t output_rate;
        std::int64_t second_beat;   // position of beat 1 in buffer frames
    };
    const Case cases[] = {
        {4, 0.0f, 0, 24000},
        {3, -200.0f, 0, 24000},
        {4, 0.0f, 44100, 22050},
    };
    for (const auto& c : cases) {
        auto shared = player::make_player(Session::make(48000));
        shared->session.document.time_signatures.changes.front().numerator = c.numerator;
        shared->session.transport.master_db = c.master_db;
        shared->revision = 7;
        shared->output_rate = c.output_rate;
        auto state = worker_for(shared);
        settle(state);
        const auto buffer = shared->buffer.snapshot();
        EXPECT_EQ(buffer->revision, 7u);
        EXPECT_EQ(buffer->rate, c.output_rate != 0 ? c.output_rate : 48000u);
        // 600 seconds of beats at the default 120 BPM from sample 0.
        ASSERT_EQ(buffer->clicks.size(), 1200u);
        EXPECT_EQ(buffer->clicks[1].position, c.second_beat);
        for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(buffer->clicks[b].accent, b % c.numerator == 0) << b;
    }
}

struct WorkerFixture : ::testing::Test {
    zandrel_vocrest_testing::TempFolder folder{"zandrel-vocrest-standalone-worker"};
    player::PlayerHandle shared = player::make_player(Session::make(48000));

    void import_sine(double seconds, double rate) {
        const auto path = folder.path / "sine.wav";
        zandrel_vocrest_testing::wav_file::write_mono_float(
            path, zandrel_vocrest_testing::test_signals::sine(440.0, rate, static_cast<std::size_t>(seconds * rate), 0.5),
            static_cast<std::uint32_t>(rate));
        run(*shared, "source.import", Value::object({{"path", path.string()}}));
    }
};

// The frames of `buffer` from `first` to `last` as one list per channel (a window of one
// channel read on both); frames no window holds are NaN.
std::vector<std::vector<float>> joined(const player::PlayBuffer& buffer, std::int64_t first, std::int64_t last) {
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(last - first), std::nanf("")));
    for (const auto& window : buffer.windows)
        for (std::int64_t i = std::max(first, window->start); i < std::min(last, window->end()); ++i)
            for (std::size_t c = 0; c < 2; ++c)
                out[c][static_cast<std::size_t>(i - first)] =
                    window->channels[std::min(c, window->channels.size() - 1)][static_cast<std::size_t>(i - window->start)];
    return out;
}

TEST_F(WorkerFixture, PlayWindowsAreTheWholeRenderConvertedAndScaledBitForBit) {
    // Windows rendered and converted one batch at a time join into the whole render converted
    // at once and scaled by the master, at the project's rate and at another; a mono take in
    // the middle keeps one channel, panned two.
    import_sine(3.2, 48000);
    shared->session.transport.master_db = -6.0f;
    for (const float pan : {0.0f, 0.5f}) {
        run(*shared, "track.set", Value::object({{"track", shared->session.document.tracks.front().id}, {"pan", pan}}));
        for (const std::uint32_t rate : {48000u, 44100u}) {
            SCOPED_TRACE(testing::Message() << "pan " << pan << ", rate " << rate);
            shared->output_rate = rate;
            shared->raise_revision();
            auto state = worker_for(shared);
            EXPECT_GT(settle(state), 2);
            const auto buffer = shared->buffer.snapshot();
            ASSERT_EQ(buffer->rate, rate);
            auto inputs = zandrel_vocrest_engine::render_inputs(shared->session);
            auto whole = zandrel_vocrest_render::render_document(
                inputs.document, [&](std::uint32_t id) { return inputs.audio.at(id); }, std::nullopt, 2, inputs.config);
            if (rate != 48000) {
                const zandrel_vocrest_math::resample::Resampler resampler(48000, rate);
                for (auto& channel : whole.channels) channel = resampler.process_parallel(channel, 1 << 16);
            }
            const float gain = std::pow(10.0f, -6.0f / 20.0f);
            for (auto& channel : whole.channels)
                for (float& sample : channel) sample *= gain;
            ASSERT_EQ(buffer->length, static_cast<std::int64_t>(whole.frames()));
            const auto played = joined(*buffer, 0, buffer->length);
            for (std::size_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < whole.frames(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(played[c][i]), std::bit_cast<std::uint32_t>(whole.channels[c][i]))
                        << "channel " << c << " frame " << i;
            for (const auto& window : buffer->windows) EXPECT_EQ(window->channels.size(), pan == 0.0f ? 1u : 2u);
        }
    }
}

// Windows [w, w + 1) of `inputs` on `grid`, the channels of each as one list.
std::vector<std::vector<float>> window_samples(const zandrel_vocrest_engine::RenderInputs& inputs, const worker::PlayGrid& grid,
                                               std::int64_t w, worker::PlayCheckpoints* checkpoints) {
    std::vector<std::vector<float>> out;
    for (const auto& window : worker::render_play_windows(inputs, 0.0f, grid, w, w + 1, nullptr, 1, checkpoints))
        for (const auto& channel : window->channels) out.emplace_back(channel.begin(), channel.end());
    return out;
}

std::size_t resumed(const worker::PlayCheckpoints& checkpoints) {
    std::size_t count = 0;
    for (const auto& [key, source] : checkpoints.store.sources) count += source.resumed;
    return count;
}

TEST_F(WorkerFixture, PlayWindowsGoOnFromCheckpointsTheirInputsChangesDoNotReachBitForBit) {
    // A long region the resample engine streams: its windows rendered one at a time with the
    // kept checkpoints are those rendered without, bit for bit, and the later ones go on from a
    // checkpoint an earlier one kept. A one-note edit late in the take keeps those before it;
    // one early in the take, and any change besides notes, leaves nothing to go on from.
    const auto sung = folder.path / "sung.wav";
    zandrel_vocrest_testing::wav_file::write_mono_float(sung, zandrel_vocrest_testing::example_take::sing(12.0, 48000).samples,
                                                        48000);
    run(*shared, "source.import", Value::object({{"path", sung.string()}}));
    auto& source = shared->session.document.sources.front();
    auto analysis = *source.analysis;
    analysis.params.engine = zandrel_vocrest_model::RenderEngine::resample;
    source.analysis = zandrel_vocrest_model::share(std::move(analysis));
    ASSERT_FALSE(source.notes.empty());
    std::vector<std::uint64_t> ids;
    for (const auto& note : source.notes) ids.push_back(note.id);
    for (const std::uint64_t id : ids) source.note_mut(id)->edits.pitch_offset_cents = 150.0f;
    auto inputs = zandrel_vocrest_engine::render_inputs(shared->session);
    const auto grid = worker::play_grid(48000, 0, inputs.document.length(), true, nullptr);
    ASSERT_GE(grid.windows(), 24);
    worker::PlayCheckpoints checkpoints;
    const auto same_bits = [](const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t c = 0; c < a.size(); ++c) {
            if (a[c].size() != b[c].size()) return false;
            for (std::size_t i = 0; i < a[c].size(); ++i)
                if (std::bit_cast<std::uint32_t>(a[c][i]) != std::bit_cast<std::uint32_t>(b[c][i])) return false;
        }
        return true;
    };
    for (const std::int64_t w : {std::int64_t{0}, std::int64_t{20}, std::int64_t{23}, std::int64_t{22}}) {
        SCOPED_TRACE(w);
        const auto plain = window_samples(inputs, grid, w, nullptr);
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(same_bits(window_samples(inputs, grid, w, &checkpoints), plain));
    }
    EXPECT_GE(resumed(checkpoints), 2u);

    // The last note starting past 8.5 s of the 12, with checkpoints well before it.
    std::uint64_t late = 0;
    for (const auto& note : source.notes)
        if (note.span.start > 17 * 24000 && note.span.start < 23 * 24000) late = note.id;
    ASSERT_NE(late, 0u);
    enum class Then { goes_on, none_before_it, all_dropped };
    struct Edit {
        const char* what;
        std::function<void()> make;
        Then then;
    };
    for (const Edit& edit : {
             Edit{"a late note", [&] { source.note_mut(late)->edits.pitch_offset_cents = 100.0f; }, Then::goes_on},
             Edit{"the first note", [&] { source.note_mut(ids.front())->edits.pitch_offset_cents = 100.0f; }, Then::none_before_it},
             Edit{"the notes first, then an analysis of the same values",
                  [&] {
                      source.note_mut(late)->edits.pitch_offset_cents = 120.0f;
                      source.analysis = zandrel_vocrest_model::share(zandrel_vocrest_model::Analysis(*source.analysis));
                  },
                  Then::all_dropped},
         }) {
        SCOPED_TRACE(edit.what);
        // Checkpoints kept to the end of the take by the inputs before the edit.
        (void)window_samples(inputs, grid, 23, &checkpoints);
        edit.make();
        inputs = zandrel_vocrest_engine::render_inputs(shared->session);
        const std::size_t before = resumed(checkpoints);
        // What planning found in the take's audio (its hum) outlives every change but the audio's.
        checkpoints.keep_for(inputs);
        ASSERT_EQ(checkpoints.store.sources.size(), 1u);
        EXPECT_TRUE(checkpoints.store.sources.begin()->second.planning.hum.has_value());
        EXPECT_TRUE(same_bits(window_samples(inputs, grid, 23, &checkpoints), window_samples(inputs, grid, 23, nullptr)));
        // The count starts again from 0 when the store is dropped.
        const std::size_t expected = edit.then == Then::goes_on ? before + 1 : edit.then == Then::none_before_it ? before : 0;
        EXPECT_EQ(resumed(checkpoints), expected);
        if (edit.then == Then::all_dropped) EXPECT_GT(before, 0u);
    }
}

TEST_F(WorkerFixture, OnlyWindowsAroundThePlayheadAreHeldAndAnEditRendersTheOneUnderItFirst) {
    import_sine(40.0, 48000);
    shared->position = 20 * 48000;
    shared->output_rate = 48000;
    auto state = worker_for(shared);
    settle(state);
    auto buffer = shared->buffer.snapshot();
    // From half a second behind the playhead to 12 seconds ahead, of a 40-second take.
    ASSERT_FALSE(buffer->windows.empty());
    EXPECT_LE(buffer->windows.front()->start, 20 * 48000 - 24000);
    EXPECT_GE(buffer->windows.back()->end(), 32 * 48000);
    EXPECT_LT(buffer->held_frames(), 14u * 48000u);
    EXPECT_TRUE(buffer->replaced.empty());
    const std::size_t before = buffer->windows.size();

    // A level change: the next pass renders the window under the playhead alone, holding the
    // windows it replaces for the output's crossfade and playing them on elsewhere until the
    // passes after it have rendered each again.
    const std::uint64_t first_revision = buffer->revision;
    run(*shared, "track.set", Value::object({{"track", shared->session.document.tracks.front().id}, {"gain_db", -20.0}}));
    const std::uint64_t edited = shared->raise_revision();
    state.urgent_seconds = 0.0;   // the playhead moves on by less than a window while it renders
    ASSERT_TRUE(worker::update_play_buffer(state));
    buffer = shared->buffer.snapshot();
    EXPECT_EQ(buffer->revision, edited);
    EXPECT_EQ(buffer->windows.size(), before);
    EXPECT_EQ(buffer->replaced.size(), before);
    const auto* found = player::PlayBuffer::find(buffer->windows, 20 * 48000);
    ASSERT_NE(found, nullptr);
    const auto& under = *found;
    EXPECT_EQ(under.revision, edited);
    for (const auto& window : buffer->windows)
        if (window.get() != found) EXPECT_EQ(window->revision, first_revision) << window->start;
    const auto* old = player::PlayBuffer::find(buffer->replaced, 20 * 48000);
    ASSERT_NE(old, nullptr);
    const std::size_t at = 20 * 48000 - static_cast<std::size_t>(under.start);
    float old_peak = 0.0f, new_peak = 0.0f;
    for (std::size_t i = at; i < at + 480; ++i) {
        old_peak = std::max(old_peak, std::abs(old->channels[0][i]));
        new_peak = std::max(new_peak, std::abs(under.channels[0][i]));
    }
    EXPECT_NEAR(new_peak / old_peak, 0.1f, 0.005f);
    settle(state);
    buffer = shared->buffer.snapshot();
    EXPECT_EQ(buffer->windows.size(), before);
    for (const auto& window : buffer->windows) EXPECT_EQ(window->revision, edited) << window->start;

    // A locate lets the windows far from the new playhead go.
    shared->position = 2 * 48000;
    settle(state);
    buffer = shared->buffer.snapshot();
    EXPECT_EQ(buffer->windows.front()->start, 2 * 48000 - 24000);
    EXPECT_LE(buffer->windows.back()->end(), 15 * 48000);
}

// Cycle playback for the length of a test: on over [start, end) (seconds at 48 kHz), or off.
struct CycleFor {
    CycleFor(bool on, double start, double end) {
        player::CYCLE_START = std::llround(start * 48000);
        player::CYCLE_END = std::llround(end * 48000);
        player::CYCLE_ON = on;
    }
    ~CycleFor() {
        player::CYCLE_ON = false;
        player::CYCLE_START = 0;
        player::CYCLE_END = 0;
    }
};

// The starts of the windows of `windows` (in seconds at 48 kHz, times two: window numbers).
std::vector<std::int64_t> window_numbers(const std::vector<player::SharedWindow>& windows, std::uint64_t revision) {
    std::vector<std::int64_t> numbers;
    for (const auto& window : windows)
        if (window->revision == revision) numbers.push_back(window->start / 24000);
    return numbers;
}

TEST_F(WorkerFixture, WhatPlanningFoundIsKeptOnlyForTheSourcesAndFormantsATrackStillPlays) {
    // A change besides notes drops the walk's checkpoints and keeps what planning found in the
    // take (it checks itself); a track formant moved away, or a source removed, lets it go.
    import_sine(3.0, 48000);
    auto& source = shared->session.document.sources.front();
    ASSERT_FALSE(source.notes.empty());
    source.note_mut(source.notes.front().id)->edits.pitch_offset_cents = 100.0f;
    const std::uint64_t track = shared->session.document.tracks.front().id;
    worker::PlayCheckpoints checkpoints;
    const auto render = [&] {
        const auto inputs = zandrel_vocrest_engine::render_inputs(shared->session);
        (void)window_samples(inputs, worker::play_grid(48000, 0, inputs.document.length(), true, nullptr), 0, &checkpoints);
    };
    const auto planned = [&](float formant) {
        const auto found = checkpoints.store.sources.find({source.id, formant});
        return found != checkpoints.store.sources.end() && found->second.planning.hum.has_value();
    };
    render();
    ASSERT_TRUE(planned(0.0f));
    run(*shared, "track.set", Value::object({{"track", track}, {"gain_db", -6.0}}));
    checkpoints.keep_for(zandrel_vocrest_engine::render_inputs(shared->session));
    EXPECT_TRUE(planned(0.0f));
    run(*shared, "track.set", Value::object({{"track", track}, {"formant_cents", 30.0}}));
    render();
    EXPECT_EQ(checkpoints.store.sources.size(), 1u);
    EXPECT_TRUE(planned(30.0f));
    EXPECT_FALSE(planned(0.0f));
}

TEST_F(WorkerFixture, WhileCyclingNothingAfterTheCycleEndIsWantedAheadOfThePlayhead) {
    // While cycling the playhead wraps at the end (one at or past it plays the start next): the
    // windows ahead of it stop at the end, and inside the cycle those behind it at the start,
    // so that a playhead going round the cycle asks for nothing new (an edit then finds the
    // worker at rest). With the cycle off twelve seconds ahead are held.
    import_sine(40.0, 48000);
    shared->output_rate = 48000;
    struct Case {
        bool on;
        double playhead;       // seconds
        double later;          // where it goes next (seconds), going round the cycle when on
        std::int64_t last;     // the last window held (windows of 0.5 s)
        bool renders_later;    // the pass at `later` has something to render
    };
    const Case cases[] = {
        {true, 10.3, 11.1, 22, false},   // cycle [10, 11.2): windows 20..22, round and round
        {true, 10.3, 10.0, 22, false},   // the wrap back to the start
        {true, 5.0, 5.2, 22, false},     // before the cycle: up to its end
        {true, 11.2, 10.5, 22, false},   // at the end: the start next
        {true, 20.0, 20.6, 22, false},   // past the end: the start next
        {false, 10.3, 11.1, 44, true},   // no cycle: twelve seconds ahead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cycle " << c.on << ", playhead " << c.playhead << " then " << c.later);
        const CycleFor cycle(c.on, 10.0, 11.2);
        shared->position = std::llround(c.playhead * 48000);
        shared->raise_revision();
        auto state = worker_for(shared);
        settle(state);
        auto buffer = shared->buffer.snapshot();
        ASSERT_FALSE(buffer->windows.empty());
        EXPECT_EQ(buffer->windows.back()->start / 24000, c.last);
        shared->position = std::llround(c.later * 48000);
        EXPECT_EQ(worker::update_play_buffer(state), c.renders_later);
        settle(state);
        EXPECT_EQ(shared->buffer.snapshot()->windows.back()->start / 24000,
                  c.renders_later ? static_cast<std::int64_t>(std::floor(c.later * 2)) + 24 : c.last);
    }
}

TEST_F(WorkerFixture, AnEditRendersTheWindowsThePlayheadReachesWhileItRendersAtOnce) {
    // The first pass after an edit renders the window under the playhead and those the playhead
    // plays while it renders (as long as the last such render took, a tenth of a second at
    // least), following the cycle's wrap; a short cycle is rendered whole. The windows are those rendered one by one.
    import_sine(40.0, 48000);
    shared->output_rate = 48000;
    struct Case {
        double urgent_seconds;
        double playhead;
        bool cycle;
        double cycle_start, cycle_end;
        std::vector<std::int64_t> made;   // windows of 0.5 s
    };
    const Case cases[] = {
        {0.0, 20.1, false, 0, 0, {40}},
        {0.0, 20.45, false, 0, 0, {40, 41}},             // it takes a tenth of a second at least
        {0.3, 20.1, false, 0, 0, {40}},                  // stays in its window
        {0.3, 20.3, false, 0, 0, {40, 41}},              // crosses into the next
        {5.0, 20.1, false, 0, 0, {47, 48, 49, 50}},      // far: the last four, where it will be
        {0.2, 20.6, true, 20.2, 21.3, {41}},             // in a cycle, before its end
        {0.6, 20.9, true, 20.2, 21.3, {40, 41, 42}},     // wraps: the whole short cycle
        {0.6, 19.0, true, 20.2, 21.3, {38, 39}},         // before it, not reaching its end
        {3.0, 19.0, true, 20.2, 21.3, {40, 41}},         // from before it: too long to render whole
        {1.0, 29.8, true, 10.0, 30.0, {20, 21}},         // a long cycle: where it is after the wrap
        {0.0, 21.3, true, 20.2, 21.3, {40}},             // at the end: the start next
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reach " << c.urgent_seconds << ", playhead " << c.playhead << ", cycle " << c.cycle);
        const CycleFor cycle(c.cycle, c.cycle_start, c.cycle_end);
        shared->position = std::llround(c.playhead * 48000);
        shared->raise_revision();
        auto state = worker_for(shared);
        settle(state);
        state.urgent_seconds = c.urgent_seconds;
        const std::uint64_t edited = shared->raise_revision();
        ASSERT_TRUE(worker::update_play_buffer(state));
        const auto buffer = shared->buffer.snapshot();
        EXPECT_EQ(window_numbers(buffer->windows, edited), c.made);
        auto inputs = zandrel_vocrest_engine::render_inputs(shared->session);
        const auto grid = worker::play_grid(48000, 48000, inputs.document.length(), true, nullptr);
        for (const auto& window : buffer->windows) {
            if (window->revision != edited) continue;
            const auto alone = worker::render_play_windows(inputs, 0.0f, grid, window->start / 24000, window->start / 24000 + 1,
                                                           nullptr, edited);
            ASSERT_EQ(alone.size(), 1u);
            ASSERT_EQ(alone.front()->channels.size(), window->channels.size());
            for (std::size_t ch = 0; ch < window->channels.size(); ++ch)
                EXPECT_TRUE(std::equal(window->channels[ch].begin(), window->channels[ch].end(),
                                       alone.front()->channels[ch].begin(), alone.front()->channels[ch].end(),
                                       [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }))
                    << window->start;
        }
    }
}

TEST_F(WorkerFixture, OnlyAnEditsRenderJudgesHowFarTheNextEditsRenderReaches) {
    // A window rendered because the playhead jumped may take long (a walk from far back in a long
    // region), which says nothing of how long an edit's render takes: it leaves the reach the
    // next edit's first render is judged by as it was, and the edit's own render sets it.
    import_sine(40.0, 48000);
    shared->output_rate = 48000;
    shared->position = 20 * 48000;
    auto state = worker_for(shared);
    settle(state);
    state.urgent_seconds = 0.25;
    shared->position = 36 * 48000;   // past the windows held
    ASSERT_TRUE(worker::update_play_buffer(state));
    EXPECT_NE(player::PlayBuffer::find(shared->buffer.snapshot()->windows, 36 * 48000), nullptr);
    EXPECT_EQ(state.urgent_seconds, 0.25);
    // A jump that comes with an edit (nothing of any revision held under the playhead) neither.
    shared->position = 10 * 48000;
    shared->raise_revision();
    ASSERT_TRUE(worker::update_play_buffer(state));
    EXPECT_NE(player::PlayBuffer::find(shared->buffer.snapshot()->windows, 10 * 48000), nullptr);
    EXPECT_EQ(state.urgent_seconds, 0.25);
    shared->raise_revision();
    ASSERT_TRUE(worker::update_play_buffer(state));
    EXPECT_NE(state.urgent_seconds, 0.25);
    EXPECT_GT(state.urgent_seconds, 0.0);
}

TEST_F(WorkerFixture, RecordingsGetUniqueNamesAndAreImportedAtTheirStartAndRate) {
    import_sine(0.1, 48000);
    const auto recordings = folder.path / "Recordings";
    const auto first = worker::write_recording(*shared, *make_take(4410, 96000), recordings, 44100);
    const auto second = worker::write_recording(*shared, *make_take(4410, 96000), recordings, 44100);
    ASSERT_TRUE(first && second) << (first ? "" : first.error().text());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->filename().string().rfind("recording-", 0), 0u);
    EXPECT_EQ(shared->revision.load(), 3u);
    const auto& document = shared->session.document;
    ASSERT_EQ(document.sources.size(), 3u);
    // The 44.1 kHz file was converted to the project's rate: 0.1 s stays 0.1 s.
    const auto& audio = shared->session.audio.at(document.sources[1].id);
    EXPECT_EQ(audio->sample_rate, 48000u);
    EXPECT_NEAR(static_cast<double>(audio->frames()), 4800.0, 2.0);
    bool placed = false;
    for (const auto& track : document.tracks)
        for (const auto& clip : track.clips) placed = placed || (clip.source == document.sources[1].id && clip.position == 96000);
    EXPECT_TRUE(placed);
}

TEST_F(WorkerFixture, FirstRecordingOfAnEmptyProjectIsPlacedAtItsOwnRate) {
    ASSERT_TRUE(worker::write_recording(*shared, *make_take(441, 96000), folder.path, 44100));
    const auto& document = shared->session.document;
    ASSERT_EQ(document.sources.size(), 1u);
    EXPECT_EQ(document.sample_rate, 44100u);
    EXPECT_EQ(document.tracks.front().clips.front().position, 88200);
}

TEST_F(WorkerFixture, RecordingFolderThatCannotBeMadeIsAnError) {
    const auto blocker = folder.path / "file";
    zandrel_vocrest_testing::wav_file::write_mono_float(blocker, {0.0f}, 48000);
    const auto written = worker::write_recording(*shared, *make_take(100, 0), blocker / "Recordings", 48000);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text().find("Not a directory"), std::string::npos) << written.error().text();
    EXPECT_TRUE(shared->session.document.sources.empty());
}

TEST_F(WorkerFixture, PassCopiesTheTransportAndDisarmsWhenTheEditorStopped) {
    auto [recorder, feeder] = transfer::recorder(4, 8);
    worker::Worker state{folder.path, shared, std::move(feeder)};
    shared->session.document.locators = zandrel_vocrest_model::SampleSpan::make(100, 900);
    shared->session.transport.cycle = true;
    shared->session.transport.metronome = true;
    shared->session.transport.recording = true;
    worker::step(state);
    EXPECT_TRUE(shared->recording.load());
    EXPECT_TRUE(player::CYCLE_ON.load() && player::METRONOME.load());
    EXPECT_EQ(player::CYCLE_START.load(), 100);
    EXPECT_EQ(player::CYCLE_END.load(), 900);
    EXPECT_EQ(shared->buffer.snapshot()->revision, 1u);
    EXPECT_GT(state.recorder.fresh_count(), 0u);
    shared->disarm_requested = true;
    shared->session.document.locators.reset();
    worker::step(state);
    EXPECT_FALSE(shared->session.transport.recording);
    EXPECT_FALSE(shared->recording.load());
    EXPECT_FALSE(player::CYCLE_ON.load());
    EXPECT_EQ(player::CYCLE_END.load(), 0);
    player::METRONOME = false;
}


}  // namespace
