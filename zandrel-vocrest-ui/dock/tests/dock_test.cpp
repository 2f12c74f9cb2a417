// The dock: its position texts and meter ballistics, its layout, and what the transport keys
// do to the host and the queue in the standalone and in a plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zandrel_vocrest_ui/dock.h"
#include "zandrel_vocrest_ui/editor_harness.h"

namespace zandrel_vocrest_ui {
namespace {

using dock::Dock;
using toolkit::Rect;
namespace model = zandrel_vocrest_model;

// The second case is 17.5 beats, or 420000 samples: four full bars and 1.5 beats, which is bar 5,
// beat 2, third sixteenth, and 8.75 seconds. All three parts count from 1. The last case shows
// that minutes run on past 59 without an hours part.
TEST(DockTextTest, BarPositionsAndClockTimes) {
    // 120 BPM at 48 kHz: a beat is 24000 samples.
    Session session = Session::make(48000);
    const auto& document = session.document;
    struct Case {
        double position;
        const char* bar;
        const char* clock;
    };
    for (const Case c : {Case{0.0, "1.1.1", "00:00.000"},
                         Case{24000.0 * (4 * 4 + 1.5), "5.2.3", "00:08.750"},
                         Case{65.25 * 48000.0, "33.3.3", "01:05.250"},
                         Case{3600.0 * 48000.0, "1801.1.1", "60:00.000"}}) {
        EXPECT_EQ(dock::bar_text(document, c.position), c.bar) << c.position;
        EXPECT_EQ(dock::clock_text(c.position, 48000), c.clock) << c.position;
    }
    EXPECT_EQ(dock::tempo_text(document, 0.0), "120.00 BPM");
    EXPECT_EQ(dock::clock_text(90.0, 0), "01:30.000");   // a sample rate of 0 is read as 1
    // Only the text after the first character is compared. A position that is not a number must
    // still give a one-character bar followed by beat 1 and sixteenth 1.
    EXPECT_EQ(dock::bar_text(document, std::numeric_limits<double>::quiet_NaN()).substr(1), ".1.1");
}

// Beats stay quarter notes whatever the denominator, so a 6/8 bar is 3 beats long. 3.25 beats is
// therefore one full bar and a quarter beat, the second sixteenth of bar 2.
TEST(DockTextTest, ASixEightBarHoldsThreeQuarterBeats) {
    Session session = Session::make(48000);
    session.document.time_signatures.set(0, 6, 8);
    EXPECT_EQ(dock::bar_text(session.document, 24000.0 * 3.25), "2.1.2");
}

// The scale is linear in decibels from -60 dB at 0 to full scale at 1. A level of 0.25 is about
// -12 dB, so it fills (60 - 12) / 60 = 0.8 of the meter.
TEST(DockMeterTest, BallisticsAndScale) {
    EXPECT_FLOAT_EQ(dock::meter_fraction(1.0f), 1.0f);
    EXPECT_NEAR(dock::meter_fraction(0.25f), 0.8f, 0.001f);   // about -12 dB
    EXPECT_EQ(dock::meter_fraction(0.0f), 0.0f);
    EXPECT_EQ(dock::meter_fraction(0.0005f), 0.0f);           // below -60 dB

    // A louder peak takes over at once; one second of silence divides the level by 16.
    EXPECT_EQ(dock::meter_hold(0.1f, 0.5f, 0.0), 0.5f);
    EXPECT_NEAR(dock::meter_hold(1.0f, 0.0f, 1.0), 1.0f / 16.0f, 1e-6f);
    // A peak that is not a number counts as silence and must not stick in the held level. Half a
    // second divides by the square root of 16, so 1.0 falls to 0.25.
    EXPECT_NEAR(dock::meter_hold(1.0f, std::nanf(""), 0.5), 0.25f, 1e-6f);
    EXPECT_EQ(dock::meter_hold(0.5f, 0.0f, -1.0), 0.5f);      // a negative step is no step

    // From full scale, silence empties the meter after about 2.5 seconds of 60 frames a second.
    float held = 1.0f;
    int frames = 0;
    // Dividing by 16 each second is a fall of about 24 dB a second, so the 60 dB of the scale last
    // about 2.5 seconds, or 150 frames. The cap of 1000 frames turns a decay that stalls into a
    // failure instead of an endless loop.
    while (dock::meter_fraction(held) > 0.0f && frames < 1000) {
        held = dock::meter_hold(held, 0.0f, 1.0 / 60.0);
        ++frames;
    }
    EXPECT_NEAR(frames / 60.0, 2.5, 0.05);
}

// The numbers add up with gaps of 12: the transport takes 300, the first card starts at 312, and
// three cards of 188 with two gaps between them end exactly at 900.
TEST(DockLayoutTest, CardsShareTheWidthLeftOfTheTransport) {
    const dock::Layout places = dock::layout({{0.0f, 0.0f}, {900.0f, 148.0f}}, {});
    EXPECT_EQ(places.transport.width(), 300.0f);
    for (const Rect& card : places.macros) EXPECT_FLOAT_EQ(card.width(), 188.0f);
    EXPECT_FLOAT_EQ(places.macros[0].min.x, 312.0f);
    EXPECT_FLOAT_EQ(places.macros[2].max.x, 900.0f);
    dock::Sizes unlimited;
    // A width that is not a number must not spread into the rectangles. The transport then takes
    // 360 of the 900, which is 0.4 of the area.
    unlimited.transport_width = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(dock::layout({{0.0f, 0.0f}, {900.0f, 148.0f}}, unlimited).transport.width(), 360.0f);
}

// The kind of host is set before the first frame, since it decides which keys are drawn. That
// frame is part of the constructor, so tests can click at once. `pending` receives the transfer
// request the dock leaves behind, and the callback's captured `this` means the harness must not
// move.
struct DockHarness {
    EditorHarness h;
    Dock dock;
    std::optional<bool> pending;
    explicit DockHarness(bool plugin) {
        h.host().plugin = plugin;
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost& host, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 600.0f}, {900.0f, 748.0f}}, toolkit::Layout::left_to_right, "dock");
            dock.show(area, session, host, pending, {}, style::Palette{}, queue);
        });
        h.frame();
    }
    std::size_t calls(std::string_view name) { return h.host().calls_named(name).size(); }
};

TEST(DockTransportTest, TheKeyRowDependsOnTheHost) {
    struct Case {
        bool plugin;
        bool cycle, record, transfer;
    };
    for (const Case c : {Case{false, true, true, false}, Case{true, false, false, true}}) {
        DockHarness d(c.plugin);
        for (const char* key : {"Go to Start", "Play", "Stop"}) EXPECT_NE(d.h.find(key), nullptr) << key;
        EXPECT_EQ(d.h.find("Cycle") != nullptr, c.cycle);
        EXPECT_EQ(d.h.find("Record") != nullptr, c.record);
        EXPECT_EQ(d.h.find("Transfer") != nullptr, c.transfer);
        // The readout's texts are part of its accessible name, so finding the node already checks
        // position and clock; only the transport state is left to its value.
        const auto* display = d.h.find("Position 1.1.1, 00:00.000");
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->value_text, "STOPPED");
    }
}

// Stop always reaches the host. The extra locate is sent only when the host was not playing, so a
// first press halts and a second one rewinds.
TEST(DockTransportTest, StopWhileStoppedAlsoGoesToStart) {
    for (const bool playing : {false, true}) {
        DockHarness d(false);
        d.h.host().playing_value = playing;
        d.h.frame();
        // Calls recorded while the earlier frames were drawn are dropped here, so the counts below
        // belong to the click alone.
        d.h.host().clear();
        ASSERT_TRUE(d.h.click("Stop"));
        EXPECT_EQ(d.calls("stop"), 1u);
        EXPECT_EQ(d.calls("locate"), playing ? 0u : 1u) << playing;
        EXPECT_TRUE(d.h.host().lock_violations().empty());
    }
}

TEST(DockTransportTest, PlayTogglesAndGoToStartLocates) {
    DockHarness d(false);
    ASSERT_TRUE(d.h.click("Play"));
    EXPECT_EQ(d.calls("play"), 1u);
    // The test sets the playing state by hand and draws a frame, because the key is found as
    // "Pause" only once the dock has seen the host playing. The same key then sends stop.
    d.h.host().playing_value = true;
    d.h.frame();
    ASSERT_TRUE(d.h.click("Pause"));
    EXPECT_EQ(d.calls("stop"), 1u);
    ASSERT_TRUE(d.h.click("Go to Start"));
    ASSERT_EQ(d.calls("locate"), 1u);
    EXPECT_EQ(d.h.host().calls_named("locate")[0].args, "0");
}

// Unlike Play and Stop, which call the host directly, these two keys go through the command queue
// and read their state from the session. Cycle sends one command with the wanted state in "on";
// Record chooses between two commands that take no arguments.
TEST(DockTransportTest, CycleAndRecordQueueTheOppositeOfTheirState) {
    struct Case {
        bool cycle, recording;
        const char* key;
        const char* command;
    };
    for (const Case c : {Case{true, false, "Cycle", "transport.set_cycle"}, Case{false, false, "Cycle", "transport.set_cycle"},
                         Case{false, true, "Record", "transport.stop"}, Case{false, false, "Record", "transport.record"}}) {
        DockHarness d(false);
        d.h.session().transport.cycle = c.cycle;
        d.h.session().transport.recording = c.recording;
        d.h.frame();
        ASSERT_TRUE(d.h.click(c.key));
        ASSERT_EQ(d.h.queued_names(), std::vector<std::string>{c.command}) << c.key;
        if (std::string_view(c.key) == "Cycle") EXPECT_EQ(d.h.queued()[0].args["on"].as_bool(), !c.cycle);
        else EXPECT_EQ(d.h.queued()[0].args.size(), 0u);
    }
}

// The host is not playing here, yet the display must read RECORDING, so the recording flag is
// tested before the stopped state.
TEST(DockTransportTest, RecordingShowsEvenWhileStopped) {
    DockHarness d(false);
    d.h.session().transport.recording = true;
    d.h.frame();
    const auto* display = d.h.find("Position 1.1.1, 00:00.000");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->value_text, "RECORDING");
}

// Drawing only stores the wanted state in the caller's optional. Neither the host nor the queue
// may be touched by the click, so whoever draws the dock has to carry the request out afterwards.
TEST(DockTransportTest, TransferLeavesItsRequestForAfterTheFrame) {
    DockHarness d(true);
    ASSERT_TRUE(d.h.click("Transfer"));
    EXPECT_EQ(d.pending, std::optional<bool>(true));
    EXPECT_EQ(d.calls("set_transfer"), 0u);
    EXPECT_TRUE(d.h.queued().empty());
}

TEST(DockTransportTest, MetersHoldTheHostsLevels) {
    DockHarness d(false);
    // The two channels get different levels so that a swap of left and right would fail. Rising
    // levels are taken over in full within one frame.
    d.h.host().levels = OutputLevels{1.0f, 0.25f};
    d.h.frame();
    EXPECT_EQ(d.dock.meter_levels[0], 1.0f);
    EXPECT_EQ(d.dock.meter_levels[1], 0.25f);
    // With no levels from the host the meters fall as they do in silence. Sixty frames are about
    // one second, so 1.0 ends near 1/16; the tolerance leaves room for the exact frame times.
    d.h.host().levels.reset();
    d.h.frame(60);
    EXPECT_NEAR(d.dock.meter_levels[0], 1.0f / 16.0f, 0.01f);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
