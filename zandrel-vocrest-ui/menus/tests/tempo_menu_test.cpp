/*
 * Tests the tempo menu at three levels. A small pane opens it with hand-built contexts and
 * compares the one command each item queues; the next case checks how a context is made from the
 * session's selection and clipboard; the last goes through the real application, where the tempo
 * chip opens the menu and the tempo pane supplies the context. Beats and samples are both in play:
 * ranges and positions are beats, note extents are samples.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/tempo_menu.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "zandrel_vocrest_ui/tempo_window.h"
#include "zandrel_vocrest_ui/menu.h"

namespace zandrel_vocrest_ui::tempo_menu {
namespace {

using zandrel_vocrest_json::Value;

// A pane that opens the menu with a given context; one headless context for all cases.
struct MenuPane {
    EditorHarness h;
    // Not owned: it points at the caller's context and is null until the first choose, so it has
    // to be set before the menu is opened.
    const MenuContext* context = nullptr;
    bool open = false;

    MenuPane() {
        h.draw_pane([this](toolkit::Area& area, Session&, FakeHost&, CommandQueue& queue) {
            // The exchange makes the request last one frame. Without it the second frame in choose
            // would ask for the menu again.
            if (std::exchange(open, false)) toolkit::open_menu("tempo");
            toolkit::popup_menu("tempo", [&] { tempo_menu(area.ui(), *context, queue); });
        });
    }
    // Opens the menu, clicks `label` and gives what was queued; `shown` tells whether it was there.
    CommandQueue choose(const MenuContext& with, std::string_view label, bool* shown = nullptr) {
        context = &with;
        h.headless().key(toolkit::Key::escape);   // closes a menu a disabled item left open
        h.frame();
        open = true;
        h.frame(2);
        h.clear_queue();
        // Looked up before the click, so a greyed item counts as shown although clicking it queues
        // nothing; that separates it from an item left out of the menu.
        if (shown != nullptr) *shown = h.find(label) != nullptr;
        h.click(label);
        return h.queued();
    }
};

std::string args_of(const CommandQueue& queue) {
    // Gives the command's text for exactly one command and otherwise the count, so "0" in the
    // table means the item did nothing.
    return queue.size() == 1 ? queue[0].name + " " + zandrel_vocrest_json::write(queue[0].args) : std::to_string(queue.size());
}

TEST(TempoMenuTest, ItemsQueueTheirCommandsFromTheContext) {
    MenuContext plain;
    plain.position_beat = 1.5;
    MenuContext ranged = plain;
    ranged.range = BeatRange{2.0, 6.0};
    ranged.can_paste = true;
    MenuContext assigning = ranged;
    assigning.source = 3;
    // The extent's source is 4 while the context's source is 3, which shows that detection takes
    // its source from the notes and the assignment items take theirs from the context.
    assigning.notes = NotesExtent{100.0, 900.0, 4};
    MenuContext pasting = plain;
    pasting.can_paste = true;
    struct Case {
        const MenuContext* context;
        std::string_view label;
        std::string queued;
    };
    // Pasting goes to the start of the range if there is one, else to the position: beat 2.0 for
    // ranged, 1.5 for pasting. Without a range smoothing sends null for both beats, and without a
    // source the key is left out.
    const Case cases[] = {
        {&plain, "Smooth Tempo Over Several Bars", R"(tempo.smooth {"end_beat":null,"mode":"bars","start_beat":null})"},
        {&assigning, "Smooth Tempo Between Beats",
         R"(tempo.smooth {"end_beat":6.0,"mode":"between","source":3,"start_beat":2.0})"},
        {&plain, "Create Linear Tempo Progression", "0"},
        {&plain, "Copy Tempo", "0"},
        {&plain, "Paste Tempo", "0"},
        {&pasting, "Paste Tempo", R"(tempo.paste {"beat":1.5})"},
        {&ranged, "Paste Tempo", R"(tempo.paste {"beat":2.0})"},
        {&plain, "Detect Tempo of Selection and Merge with Current Tempo", "0"},
        {&assigning, "Detect Tempo of Selection and Merge with Current Tempo",
         R"(tempo.detect {"assign_to_file":true,"end_sample":900.0,"merge":true,"sources":[4],"start_sample":100.0})"},
        {&assigning, "Free Tempo Assignment to End",
         R"(tempo.free {"from_beat":2.0,"on":true,"source":3,"to_beat":null})"},
        {&assigning, "Apply File Tempo to Project", R"(tempo.apply_file_to_project {"source":3})"},
        {&plain, "Make Tempo Constant", "tempo.make_constant {}"},
    };
    MenuPane pane;
    for (const Case& c : cases) {
        bool there = false;
        EXPECT_EQ(args_of(pane.choose(*c.context, c.label, &there)), c.queued) << c.label;
        EXPECT_TRUE(there) << c.label;
    }
    bool shown = true;
    EXPECT_TRUE(pane.choose(plain, "Free Tempo Assignment", &shown).empty());
    EXPECT_FALSE(shown);   // without a source the menu ends at the detection item
    MenuContext from_start = assigning;
    // With the range gone, the position takes its place as the end: to_beat becomes 1.5.
    from_start.range.reset();
    EXPECT_EQ(args_of(pane.choose(from_start, "Free Tempo Assignment from Start")),
              R"(tempo.free {"from_beat":null,"on":true,"source":3,"to_beat":1.5})");
}

TEST(TempoMenuTest, TheSelectionExtentSpansEveryFoundNoteAndNamesTheFirstSource) {
    Session session = Session::make(48000);
    EXPECT_FALSE(selected_notes_range(session));
    auto& document = session.document;
    document.sources.resize(2);
    document.sources[0].id = 1;
    document.sources[1].id = 2;
    zandrel_vocrest_model::Note a, b;
    a.id = 10;
    a.span = {4800, 9600};
    b.id = 11;
    b.span = {100, 200};
    document.sources[0].notes.push_back(a);
    document.sources[1].notes.push_back(b);
    document.selection = {99, 10, 11};   // 99 names no note
    const auto extent = selected_notes_range(session);
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->source, 1u);
    // Spans count from their source's origin, so each origin is added first. The start then comes
    // from b at 100 and the end from a at 9600, each in a different source.
    EXPECT_EQ(extent->start, static_cast<double>(100 + document.source_origin(2)));
    EXPECT_EQ(extent->end, static_cast<double>(9600 + document.source_origin(1)));
    document.selection = {99};
    EXPECT_FALSE(MenuContext::make(session, std::nullopt, std::nullopt, 0.0).notes);
    session.tempo_clipboard = std::vector<double>{120.0};
    EXPECT_TRUE(MenuContext::make(session, std::nullopt, std::nullopt, 0.0).can_paste);
}

TEST(TempoMenuTest, TheStandaloneTempoChipOpensTheMenuAtThePlayhead) {
    EditorHarness h;
    h.host().position_value = 48000 * 4;   // four seconds at the default tempo
    h.frame();
    ASSERT_TRUE(h.click("Song tempo")) << h.headless().names();
    h.frame();
    ASSERT_NE(h.find("Make Tempo Constant"), nullptr) << h.headless().names();
    h.session().tempo_clipboard = std::vector<double>{120.0};
    // Redraws the open menu so that "Paste Tempo" sees the clipboard just filled.
    h.frame();
    h.clear_queue();
    ASSERT_TRUE(h.click("Paste Tempo"));
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"tempo.paste"});
    const double beat = h.session().document.tempo.sample_to_beat(48000.0 * 4);
    EXPECT_EQ(h.queued()[0].args, Value::object({{"beat", beat}}));
    // The lane's range and source count only while the lane is shown.
    h.app().state<TempoPane>().selection = BeatRange{1.0, 2.0};
    h.app().state<TempoPane>().assign_mode = true;
    zandrel_vocrest_model::Source source;
    source.id = 7;
    h.session().document.sources.push_back(source);
    EXPECT_FALSE(h.app().state<TempoPane>().menu_context(h.session(), 0).range);
    h.session().view.show_tempo_editor = true;
    const auto shown = h.app().state<TempoPane>().menu_context(h.session(), 0);
    EXPECT_TRUE(shown.range);
    EXPECT_EQ(shown.source, 7u);
    // In a plug-in the chip toggles the tempo window instead.
    h.host().plugin = true;
    // The chip's name changes from "Song tempo" to "Tempo" with the host, so a frame is drawn
    // before the click.
    h.frame();
    ASSERT_TRUE(h.click("Tempo"));
    EXPECT_TRUE(h.app().state<tempo_window::TempoWindow>().open);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::tempo_menu
