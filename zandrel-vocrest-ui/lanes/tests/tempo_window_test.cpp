// The Host Tempo window in headless frames: what it learns from the host and when it may.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/tempo_window.h"

namespace zandrel_vocrest_ui::tempo_window {
namespace {

TEST(TempoWindowTest, OkLearnsTheHeardChangesOnceTheHostStops) {
    EditorHarness h;
    TempoWindow window;
    window.open = true;
    h.draw_pane([&](toolkit::Area& area, Session& session, FakeHost& host, CommandQueue& queue) {
        show(window, area, session, host, queue);
    });
    h.frame(2);
    // The window opens on the constant choice, and the host has given no tempo yet.
    EXPECT_FALSE(h.find("OK")->enabled) << "a constant tempo needs the host's tempo";
    ASSERT_TRUE(h.click("Variable"));
    // Pairs of a sample position and the tempo from there on. The window collects them only while
    // the host is playing.
    h.host().tempo_changes = {{0.0, 120.0}, {96000.0, 90.0}};
    h.host().playing_value = true;
    h.frame(2);
    ASSERT_NE(h.find("Heard 2 tempo changes while playing"), nullptr) << h.headless().names();
    EXPECT_FALSE(h.find("OK")->enabled) << "not while the host plays";
    h.host().playing_value = false;
    // One frame with the host stopped must be drawn before the click, because OK was disabled in
    // the last one.
    h.frame();
    h.clear_queue();
    ASSERT_TRUE(h.click("OK"));
    h.frame();
    ASSERT_EQ(h.queued().size(), 1u);
    EXPECT_EQ(h.queued()[0].name + " " + zandrel_vocrest_json::write(h.queued()[0].args),
              "tempo.learn {\"changes\":[[0.0,120.0],[96000.0,90.0]],\"stretch\":false}");
    EXPECT_FALSE(window.open);
    // OK also empties the heard list, so the next opening starts without the changes just learned.
    EXPECT_TRUE(window.heard_changes.empty());
}

TEST(TempoWindowTest, TextsOfTheSongTempoAndTheHostContext) {
    EditorHarness h;
    auto& document = h.session().document;
    EXPECT_EQ(song_and_file_tempo(document), "120.00 BPM");
    document.host_context = {true, true, true, true};
    EXPECT_EQ(context_source_text(document),
              "Tempo source: the host (ARA tempo entries). Meter: host, Chords: host, Keys: host.");
    h.host().plugin = true;
    // The same tempo as the song, so the button has nothing to report and stays plain.
    h.host().tempo = 120.0;
    EXPECT_EQ(tempo_button_text(document, h.host()).first, "Tempo");
    h.host().tempo = 121.0;
    // One BPM of difference puts the host's tempo on the button and sets the flag beside the text.
    EXPECT_EQ(tempo_button_text(document, h.host()), (std::pair<std::string, bool>{"Tempo 121.00 BPM in the host", true}));
}

}  // namespace
}  // namespace zandrel_vocrest_ui::tempo_window
