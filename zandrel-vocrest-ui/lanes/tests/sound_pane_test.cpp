// The sound pane in headless frames: the source it edits, the bar view's clicks and drags, and
// the mean-spectrum measurement on its side thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/sound_pane.h"

namespace zandrel_vocrest_ui::sound_pane {
namespace {

namespace model = zandrel_vocrest_model;

// Writes one line per command, its name and then its arguments as JSON, so a test compares a whole
// queue, including its order and length, with one string.
std::string text_of(const CommandQueue& queue) {
    std::string out;
    for (const auto& c : queue) out += c.name + " " + zandrel_vocrest_json::write(c.args) + "\n";
    return out;
}

model::Note note(std::uint64_t id, std::int64_t start, std::int64_t end) {
    model::Note n;
    n.id = id;
    n.span = {start, end};
    return n;
}

// Adds a source of one second of silent mono audio at 48 kHz. The audio is stored in the session
// under the source's id, apart from the document, so a test can remove it and leave the source in
// place.
void add_source(Session& session, std::uint32_t id) {
    model::Source source;
    source.id = id;
    source.sample_rate = 48000;
    // Note ids are built from the source's id: source 1 holds notes 11 and 12, source 2 holds 21
    // and 22. A selected note id therefore tells which source a test expects.
    source.notes = std::vector<model::Note>{note(id * 10 + 1, 0, 4800), note(id * 10 + 2, 9600, 14400)};
    source.analysis = model::share(model::Analysis{});
    session.document.sources.push_back(std::move(source));
    auto audio = std::make_shared<model::AudioBuffer>();
    audio->channels.assign(1, std::vector<float>(48000, 0.0f));
    audio->sample_rate = 48000;
    session.audio[id] = audio;
}

// One sound pane drawn in its own harness, with source 1 in the session unless the test asks for
// none.
struct SoundFrame {
    EditorHarness h;
    SoundPane pane;

    explicit SoundFrame(bool with_source = true) {
        if (with_source) add_source(h.session(), 1);
        // Replaced before the first frame, so that no drawn frame starts a real measurement.
        pane.measure = [](const MeasureInputs&) { return SourceSpectra{}; };
        // The callback keeps `this`, so the object must stay where it was built for as long as the
        // harness draws.
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            toolkit::Area area = root.child({{20.0f, 20.0f}, {1100.0f, 700.0f}}, toolkit::Layout::top_to_bottom_left, "sound");
            show(pane, area, session, queue);
        });
        h.frame(2);
    }
    // Gives an empty rectangle when the bar view is not drawn. A test that aims at bars checks the
    // width first, since clicks computed from an empty rectangle would land nowhere useful.
    toolkit::Rect bars() const {
        const auto* node = h.find("harmonics bars");
        return node ? node->rect : toolkit::Rect{};
    }
    Geom geom() const { return Geom::of(bars(), 64, pane.config); }
    // The middle of the bar with zero-based index i: bar 5 lies 5.5 bar widths right of the left
    // edge. Aiming at the middle keeps rounding from reaching a neighbour.
    float x_of_bar(std::size_t i) const { return geom().left + (static_cast<float>(i) + 0.5f) * geom().bar_width; }
};

TEST(SoundPaneTest, TheSourceComesFromTheSelectionOrTheFirstSource) {
    SoundFrame none(false);
    EXPECT_NE(none.h.find("No audio source"), nullptr);
    Session& session = none.h.session();
    add_source(session, 1);
    add_source(session, 2);
    EXPECT_EQ(current_source(session.document), 1u);
    // Note 21 belongs to source 2, yet the answer is source 1: only the first selected id is
    // looked up, and an id without a note falls back to the first source.
    session.document.selection = {999, 21};   // the first id names no note
    EXPECT_EQ(current_source(session.document), 1u);
    // With 21 in front, its source 2 wins over the source of note 11.
    session.document.selection = {21, 11};
    EXPECT_EQ(current_source(session.document), 2u);
}

TEST(SoundPaneTest, BarClicksMarkAndDragsSetBarsAndRanges) {
    SoundFrame f;
    ASSERT_GT(f.bars().width(), 0.0f) << f.h.headless().names();
    const Geom g = f.geom();
    // Screen y grows downwards, so a level above 0 dB is subtracted from the zero line.
    const float y = g.zero_y - 6.0f * g.px_per_db;   // 6 dB
    f.h.headless().click_at({f.x_of_bar(5), y});
    f.h.frame();
    EXPECT_EQ(f.pane.marked, (std::vector<std::size_t>{5}));
    f.h.frame(30);   // past the double-click time of the click above
    // A double click marks the bar and its doublings: 5, 10, 20 and 40. The next, 80, is past the
    // 64 bars.
    f.h.headless().double_click_at({f.x_of_bar(5), y});
    f.h.frame();
    EXPECT_EQ(f.pane.marked, (std::vector<std::size_t>{5, 10, 20, 40}));
    EXPECT_TRUE(f.h.queued().empty()) << "marks queue nothing";
    // A drag across bars sends one range command with both end bars and the level at each end,
    // here 6 dB at bar 3 and 0 dB at bar 9, not one command per bar.
    f.h.headless().drag({f.x_of_bar(3), y}, {f.x_of_bar(9), g.zero_y});
    f.h.frame();
    ASSERT_EQ(f.h.queued_names(), std::vector<std::string>{"sound_editor.set_range"});
    const auto& range = f.h.queued()[0].args;
    EXPECT_EQ(range["from"].as_u64(), 3u);
    EXPECT_EQ(range["to"].as_u64(), 9u);
    EXPECT_NEAR(range["from_db"].as_f64(), 6.0, 0.5);   // within a point of the bar scale
    EXPECT_NEAR(range["to_db"].as_f64(), 0.0, 0.5);
    f.h.clear_queue();
    // A drag that stays on one bar sends `set_bar` instead of a range. Its end, half a point above
    // the bottom edge, gives exactly -140 dB, which the text comparison below depends on.
    f.h.headless().drag({f.x_of_bar(7), y}, {f.x_of_bar(7), g.bottom - 0.5f});
    f.h.frame();
    EXPECT_EQ(text_of(f.h.queued()),
              "sound_editor.set_bar {\"area\":\"harmonics\",\"db\":-140.0,\"index\":7,\"sources\":[1]}\n");
}

TEST(SoundPaneTest, SlidersSendOnlyTheirMember) {
    SoundFrame f;
    // Clicks a slider at a fraction of its travel, which is taken to start and end 6 points inside
    // the node. The queue is cleared just before the click, so what it holds afterwards comes from
    // this click alone.
    const auto click_slider = [&](std::string_view name, double fraction) {
        const auto* node = f.h.find(name);
        EXPECT_NE(node, nullptr) << name << " " << f.h.headless().names();
        // The expectation above does not stop the lambda, so this return keeps a missing slider
        // from being dereferenced.
        if (node == nullptr) return;
        const float x = node->rect.min.x + 6.0f + static_cast<float>(fraction) * (node->rect.width() - 12.0f);
        f.h.clear_queue();
        f.h.headless().click_at({x, node->rect.centre().y});
        f.h.frame();
    };
    click_slider("Emphasis %", 0.75);   // -200 to 200: 100
    ASSERT_EQ(f.h.queued().size(), 1u);
    EXPECT_EQ(f.h.queued()[0].name, "sound_editor.set");
    const auto& emphasis = f.h.queued()[0].args["settings"];
    // One member means the command carries nothing about the other settings, so it cannot
    // overwrite them with older values.
    EXPECT_EQ(emphasis.size(), 1u);
    EXPECT_NEAR(emphasis["emphasis_pct"].as_f64(), 100.0, 1.0);
    // The Synth page: raising the rise start past the full-at time moves both.
    f.h.session().document.sources[0].sound.spectrum_env.rise_end_s = 1.0f;
    ASSERT_TRUE(f.h.click("Synth"));
    f.h.frame(2);
    EXPECT_EQ(f.h.find("harmonics bars"), nullptr) << "no bar view on the Synth page";
    EXPECT_EQ(f.h.find("Clear Spectrum"), nullptr);
    click_slider("Spectrum rise from s", 0.75);   // 0 to 2: 1.5
    ASSERT_EQ(f.h.queued().size(), 1u);
    const auto& env = f.h.queued()[0].args["settings"]["spectrum_env"];
    EXPECT_NEAR(env["rise_start_s"].as_f64(), 1.5, 0.02);
    // The new start of about 1.5 s is past the end of 1.0 s set above, so the end is raised to
    // meet it. The two are compared exactly because they must be the same value, while the start
    // itself is only as exact as the click.
    EXPECT_EQ(env["rise_end_s"].as_f64(), env["rise_start_s"].as_f64());
    // The envelope travels as a whole object, with members the slider did not touch, unlike the
    // single member sent for the emphasis.
    EXPECT_TRUE(env.contains("enabled"));
}

TEST(SoundBarsTest, AltDragsAndZoneScaleTheBars) {
    model::SoundEditorSettings settings;
    settings.harmonics_db[1] = -6.0f;   // bar 2
    settings.harmonics_db[2] = 23.5f;   // bar 3
    const Geom g = Geom::of({{0.0f, 0.0f}, {650.0f, 120.0f}}, 64, BarsConfig{});
    const float ten_db = 10.0f * g.px_per_db;
    // The pointer goes from index 1 to index 2 and rises by the height of 10 dB. Bar 2 goes from
    // -6 to -5, so the 10 dB of travel count as 1 dB here. Bar 3 has room for only 0.5 dB, from
    // 23.5 to the limit of 24.
    const auto raised = drag_commands(1, settings, 1, g, true, {25.0f, 60.0f}, {35.0f, 60.0f - ten_db}, BarsConfig{});
    ASSERT_EQ(raised.size(), 1u);
    const auto& values = raised[0].args["settings"]["harmonics_db"];
    EXPECT_NEAR(values.at(1).as_f64(), -5.0, 1e-4);
    EXPECT_NEAR(values.at(2).as_f64(), 24.0, 1e-4) << "a value cannot pass 24 dB";
    EXPECT_FALSE(raised[0].args["settings"].contains("below_db"));
    // Here the bars lie 12 apart and run both ways from the clicked one: 20 - 12 = 8 downwards,
    // and up to 80, since 92 is past the 85 bars.
    EXPECT_EQ(octave_bars(20, 3, 85), (std::vector<std::size_t>{8, 20, 32, 44, 56, 68, 80}));
    EXPECT_EQ(octave_bars(0, 1, 64), (std::vector<std::size_t>{0}));
    // The NaN in the middle stands for a bar without a value. It gives no point, so three means
    // make a line of two, and it must not upset the search for the largest value, -3.
    const std::vector<float> means{-3.0f, std::numeric_limits<float>::quiet_NaN(), -9.0f};
    const auto line = mean_line(means, 1, g);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_FLOAT_EQ(line[0].y, g.zero_y) << "the largest value sits on the 0 dB line";
}

TEST(SoundSpectraTest, TheMeasurementDeliversAndRunsOneAtATime) {
    EditorHarness h;
    add_source(h.session(), 1);
    SoundPane pane;
    // The mutex, the condition variable and `open` form a gate that holds the measurement on its
    // side thread until the test lets it go.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Atomic because the side thread writes them while the test thread reads them.
    std::atomic<int> running{0}, most{0}, started{0};
    pane.measure = [&](const MeasureInputs& in) {
        const int now = ++running;
        ++started;
        // Raises `most` to `now` if it is larger. A failed exchange reloads `seen`, so the loop
        // ends as soon as the stored maximum is at least `now`.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
            std::unique_lock lock(mutex);
            // The predicate makes the order harmless: a measurement that arrives after the gate
            // has opened passes at once, although the notification is long gone.
            released.wait(lock, [&] { return open; });
        }
        --running;
        SourceSpectra s;
        // The result carries the number of notes measured, so the test can tell from it which
        // state of the source was used.
        s.harmonic_means.assign(64, static_cast<float>(in.notes.size()));
        return s;
    };
    SharedSpectra shown;
    h.draw_pane([&](toolkit::Area& area, Session& session, FakeHost&, CommandQueue&) {
        shown = mean_spectra(area.ui(), pane, session, 1);
    });
    h.frame();
    EXPECT_FALSE(shown);
    // Waits up to two seconds (400 times 5 ms) for the side thread to start, without drawing
    // frames.
    for (int i = 0; i < 400 && started.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(started.load(), 1);
    // Ten key changes while the first measurement runs: none starts beside it.
    for (int k = 0; k < 10; ++k) {
        // Each added note has its own span, so each of the ten frames asks for a different key.
        h.session().document.sources[0].notes.edit().push_back(note(100 + k, 20000 + k * 100, 20050 + k * 100));
        h.frame();
    }
    EXPECT_EQ(started.load(), 1);
    // The newer request is remembered while the first measurement still holds the gate.
    EXPECT_TRUE(pane.pending);
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex, so the waiting thread cannot miss it between testing the
        // predicate and going to sleep.
        open = true;
    }
    released.notify_all();
    for (int i = 0; i < 400 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The result reaches `shown` only through `mean_spectra`, so frames have to be drawn while
        // waiting.
        h.frame();
    }
    ASSERT_TRUE(shown) << "the latest key is measured after the abandoned one";
    // Two notes from the start and ten added make 12. With two starts in all, the nine states in
    // between were skipped.
    EXPECT_EQ(shown->harmonic_means.front(), 12.0f);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(started.load(), 2);
    // A sound setting is not part of the key: the cached result stays.
    h.session().document.sources[0].sound.gain_db = 3.0f;
    h.frame();
    EXPECT_EQ(started.load(), 2);
    EXPECT_TRUE(shown);
}

TEST(SoundSpectraTest, AFailedMeasurementIsNotRetriedUntilTheKeyChanges) {
    EditorHarness h;
    add_source(h.session(), 1);
    SoundPane pane;
    std::atomic<int> started{0};
    pane.measure = [&](const MeasureInputs&) -> SourceSpectra {
        ++started;
        // Thrown on the side thread, where an exception that left the thread function would end
        // the process. The pane has to catch it and record the failure.
        throw std::bad_alloc();
    };
    h.draw_pane([&](toolkit::Area& area, Session& session, FakeHost&, CommandQueue&) {
        EXPECT_FALSE(mean_spectra(area.ui(), pane, session, 1));
    });
    // `cached` is set for a failure too, although `mean_spectra` keeps returning nothing. This
    // record is what stops the five frames below from starting the same measurement again.
    for (int i = 0; i < 400 && !pane.cached; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.frame();
    }
    ASSERT_TRUE(pane.cached);
    h.frame(5);
    EXPECT_EQ(started.load(), 1);
    h.session().document.sources[0].notes.edit().push_back(note(99, 30000, 31000));
    for (int i = 0; i < 400 && started.load() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.frame();
    }
    EXPECT_EQ(started.load(), 2);
    // The measurement refers to `started` in this function, so the test waits for it to finish
    // before its locals go away.
    for (int i = 0; i < 400 && pane.running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.frame();
    }
}

TEST(SoundSpectraTest, NoAudioStartsNothingAndTheKeyFollowsSpans) {
    EditorHarness h;
    add_source(h.session(), 1);
    const std::uint64_t key = spectra_key(h.session(), 1);
    // One sample more at the end of one note is enough to change the key.
    h.session().document.sources[0].notes.edit()[0].span.end += 1;
    EXPECT_NE(spectra_key(h.session(), 1), key);
    h.session().audio.clear();
    SoundPane pane;
    // A plain int is enough, because the test expects that no measurement runs.
    int started = 0;
    pane.measure = [&](const MeasureInputs&) {
        ++started;
        return SourceSpectra{};
    };
    h.draw_pane([&](toolkit::Area& area, Session& session, FakeHost&, CommandQueue&) {
        EXPECT_FALSE(mean_spectra(area.ui(), pane, session, 1));
    });
    h.frame(3);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(pane.running);
    // SipHash-1-3 with zero keys, as the reference gives it for an 11-byte and a 16-byte input.
    const std::string text = "abcdefghijk";
    // Eleven bytes are one full 8-byte word and a tail of three, while the 16 bytes below are two
    // full words with an empty tail, so both ways of finishing the hash are checked.
    EXPECT_EQ(siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0x14215fc65e2c3bd4ULL);
    std::vector<std::uint8_t> counting(16);
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(siphash13(counting), 0x8972188433a5c5b7ULL);
}

// The top row keeps its keys in place whatever width the values' digits take.
TEST(SoundPaneTest, TheTopRowDoesNotMoveAsAValueChangesWidth) {
    SoundFrame f;
    const auto settings_x = [&f] {
        const auto* key = f.h.find("Settings");
        // The -1 for a missing key fails the check below, so two missing keys cannot pass as an
        // unchanged position.
        return key != nullptr ? key->rect.min.x : -1.0f;
    };
    const float before = settings_x();
    ASSERT_GT(before, 0.0f) << f.h.headless().names();
    // Both values need more characters than before, a sign and more digits, which would push the
    // key along if the row were laid out by text width.
    f.h.session().document.sources.front().sound.emphasis_pct = -150.5f;
    f.h.session().document.sources.front().sound.formant_cents = -1100.0f;
    f.h.frame(2);
    EXPECT_EQ(settings_x(), before);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::sound_pane
