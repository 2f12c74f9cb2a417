// The track list, its track menu and the rename window: the slot a drop goes to, what the role
// control and the move keys queue, reordering by drag, and each menu item's command.
#include <gtest/gtest.h>

#include <algorithm>

#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/tracks.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::AccessNode;
using toolkit::Vec2;
using tracks::Row;
using tracks::TrackPane;

// Rows span 20 pixels each, so y 10 is in slot 0 and y 59 in slot 2. The edge shared by two rows
// belongs to the lower one: y 20 gives slot 1. Positions outside the list clamp to its ends, so -5
// gives 0 and 300 gives 2, the last valid index rather than one past it.
TEST(TrackListTest, DropSlots) {
    const std::vector<Row> rows{{1, {{0.0f, 0.0f}, {200.0f, 20.0f}}},
                                {2, {{0.0f, 20.0f}, {200.0f, 40.0f}}},
                                {3, {{0.0f, 40.0f}, {200.0f, 60.0f}}}};
    struct Case {
        float y;
        std::size_t index;
    };
    for (const Case c : {Case{-5.0f, 0}, Case{10.0f, 0}, Case{20.0f, 1}, Case{59.0f, 2}, Case{300.0f, 2}})
        EXPECT_EQ(tracks::drop_index(rows, c.y), c.index) << c.y;
    // An empty list has no last row to clamp to, so the answer must still be 0.
    EXPECT_EQ(tracks::drop_index({}, 10.0f), 0u);
}

// Checks the command chosen for a click on a track's role, as a pure function of the session, the
// track id and the command modifier. The cases name tracks by the ids 1 to 3 that a fresh session
// hands out, and track 9 stands for an id the document does not have.
TEST(TrackListTest, EditClicks) {
    // Tracks 1 and 2 editable, 3 a reference; in the second document only track 1 is editable.
    struct Case {
        bool only_one;
        std::uint32_t track;
        bool command;
        const char* expected;   // "" for nothing
    };
    // With the modifier, reference track 3 joins the editable ones, and track 1 leaves them
    // because track 2 is still editable. When track 1 is the only editable track, the same click
    // queues nothing, so the document keeps an editable track. Without the modifier the clicked
    // track is chosen alone, which changes nothing if it already is.
    for (const Case c : {Case{false, 3, true, "track.edit add"}, Case{false, 1, true, "track.set editable=false"},
                         Case{true, 1, true, ""}, Case{true, 1, false, ""}, Case{false, 3, false, "track.edit"},
                         Case{false, 1, false, "track.edit"}, Case{false, 9, false, ""}}) {
        Session session = Session::make(48000);
        for (const char* name : {"A", "B", "C"}) fixture::add_track(session, name);
        // The argument of mut is an index, not an id: index 2 is the track with id 3.
        session.document.tracks.mut(2).editable = false;
        if (c.only_one) session.document.tracks.mut(1).editable = false;
        const CommandQueue queued = tracks::edit_click_commands(session, c.track, c.command);
        std::string got;
        for (const auto& q : queued) {
            // Each pass overwrites the text, so only the last command would show in the
            // comparison. The size check after the loop is what rules out a second command.
            got = q.name;
            EXPECT_EQ(q.args["track"].as_i64(), c.track);
            if (q.args.contains("add")) got += " add";
            if (q.args.contains("editable")) got += q.args["editable"].as_bool() ? " editable=true" : " editable=false";
        }
        EXPECT_LE(queued.size(), 1u);
        EXPECT_EQ(got, c.expected) << c.track << " " << c.command << " " << c.only_one;
    }
}

// The colour depends on the position in the list, not on the track id, and repeats: position 6 has
// the colour of position 0, while position 7 has another.
TEST(TrackListTest, DotColoursFollowThePosition) {
    EXPECT_EQ(tracks::dot_colour(0, true).to_hex(), 0x4a90e2ffu);
    EXPECT_EQ(tracks::dot_colour(6, true), tracks::dot_colour(0, true));
    EXPECT_EQ(tracks::dot_colour(7, true).to_hex(), 0xe69138ffu);
    const auto faded = tracks::dot_colour(0, false);
    // A faded dot scales alpha along with the colour channels, rounding to nearest: 255 * 0.45 +
    // 0.5 is 115.25, cut to 115.
    EXPECT_EQ(faded.a, 115);
    // 0x4a is 74, and 74 * 0.45 + 0.5 is 33.8, cut to 33.
    EXPECT_EQ(faded.r, static_cast<std::uint8_t>(0x4a * 0.45 + 0.5));
}

// The list at x 0 to 400 from y 0, the editing-mix fader below it, and the menu `menu_for`
// opens in the next frame when set.
struct ListHarness {
    EditorHarness h;
    TrackPane pane;
    std::optional<std::uint32_t> menu_for;
    // Track ids in the order the tracks were added, so ids[i] belongs to row i as long as the
    // document's order is unchanged.
    std::vector<std::uint32_t> ids;
    // The count may be at most 4, the number of names below. With 0 the document has no tracks at
    // all.
    explicit ListHarness(int count) {
        const char* names[] = {"Lead", "Double", "Harmony", "Choir"};
        for (int i = 0; i < count; ++i) ids.push_back(fixture::add_track(h.session(), names[i]));
        // The callback captures this, so a harness must stay where it was built and not be copied
        // or moved. The pane's commands are queued but not run: a click leaves the session as it
        // was, and a test that needs a new state sets it in the document itself.
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 0.0f}, {400.0f, 400.0f}}, toolkit::Layout::top_to_bottom_left, "list");
            pane.list(area, session, queue);
            tracks::editing_mix_fader(area, session, queue);
            if (menu_for) toolkit::open_menu("track-menu");
            toolkit::popup_menu("track-menu", [&] { pane.menu_items(root.ui(), session, *menu_for, queue); });
            pane.rename_window(root, queue);
        });
        // The rows and the accessibility record are filled by drawing, so frames must run before a
        // test can read or click anything.
        h.frame(2);
    }
    // Collects the nodes with this name in the order of the last frame's record, so for a control
    // that each row has, the position in the result is the row index. Look them up again after
    // running a frame.
    std::vector<const AccessNode*> nodes(std::string_view name) {
        std::vector<const AccessNode*> out;
        for (const AccessNode& node : h.headless().ui().accessibility().last())
            if (node.name == name) out.push_back(&node);
        return out;
    }
    // A failed ASSERT returns from this helper only: the test goes on without the click, and its
    // later checks run on that state.
    void click_node(std::string_view name, std::size_t row) {
        const auto found = nodes(name);
        ASSERT_LT(row, found.size()) << name;
        h.headless().click_at(found[row]->rect.centre());
    }
    void open_menu(std::uint32_t track) {
        menu_for = track;
        h.frame();
        menu_for.reset();
        h.frame();
    }
};

TEST(TrackListTest, RowsAndMoveKeys) {
    ListHarness l(3);
    ASSERT_EQ(l.pane.rows.size(), 3u);
    EXPECT_EQ(l.pane.rows[1].track, l.ids[1]);
    const auto up = l.nodes("Move up");
    const auto down = l.nodes("Move down");
    ASSERT_EQ(up.size(), 3u);
    // The first row cannot go up and the last cannot go down, so the keys at the ends of the list
    // are disabled.
    EXPECT_FALSE(up[0]->enabled);
    EXPECT_TRUE(up[1]->enabled);
    EXPECT_FALSE(down[2]->enabled);
    // Nothing runs the queue, so the order stays the same between the clicks and row 2 is still
    // the third track. Row 0 moving down and row 2 moving up both ask for index 1, their new
    // position, not an offset.
    l.click_node("Move down", 0);
    l.click_node("Move up", 2);
    l.click_node("Move up", 0);   // disabled: nothing
    ASSERT_EQ(l.h.queued_names(), (std::vector<std::string>{"track.reorder", "track.reorder"}));
    EXPECT_EQ(l.h.queued()[0].args["track"].as_i64(), l.ids[0]);
    EXPECT_EQ(l.h.queued()[0].args["index"].as_i64(), 1);
    EXPECT_EQ(l.h.queued()[1].args["track"].as_i64(), l.ids[2]);
    EXPECT_EQ(l.h.queued()[1].args["index"].as_i64(), 1);

    // A single row is first and last at once, so both keys are disabled.
    ListHarness single(1);
    EXPECT_FALSE(single.nodes("Move up")[0]->enabled);
    EXPECT_FALSE(single.nodes("Move down")[0]->enabled);
}

// Drags a row by its name and checks the index that the drop queues.
TEST(TrackListTest, DraggingANameReordersTheTrack) {
    struct Case {
        int from;
        float to_y_in_rows;   // where the drag ends, in row heights from the top
        std::int64_t index;
    };
    // Starting from row 0, an end at 2.5 heights is the middle of the third row, hence index 2,
    // and 9.0 is far below the list and clamps to 2 as well. An end above the list gives 0. A drop
    // on the row's own slot, as for row 1 at 1.5, still queues a reorder with an unchanged index.
    for (const Case c : {Case{0, 2.5f, 2}, Case{2, -1.0f, 0}, Case{1, 1.5f, 1}, Case{0, 9.0f, 2}}) {
        ListHarness l(3);
        // Copied, because the pane's rows belong to the pane and the drag below draws further
        // frames.
        const Row row = l.pane.rows[static_cast<std::size_t>(c.from)];
        const float height = row.rect.height();
        const Vec2 from{row.rect.min.x + 40.0f, row.rect.centre().y};
        l.h.headless().drag(from, {from.x, l.pane.rows[0].rect.min.y + c.to_y_in_rows * height}, 6);
        l.h.frame(2);
        ASSERT_EQ(l.h.queued_names(), std::vector<std::string>{"track.reorder"}) << c.from;
        EXPECT_EQ(l.h.queued()[0].args["track"].as_i64(), l.ids[static_cast<std::size_t>(c.from)]);
        EXPECT_EQ(l.h.queued()[0].args["index"].as_i64(), c.index) << c.from << " " << c.to_y_in_rows;
        EXPECT_FALSE(l.pane.dragging);
    }
}

TEST(TrackListTest, RoleSegmentsAndTheCurrentTrack) {
    ListHarness l(2);
    // Track 1 becomes a reference and track 0 the only editable one. The change is made behind the
    // pane's back, so a frame has to run before the controls show it.
    l.h.session().document.tracks.mut(1).editable = false;
    l.h.frame();
    l.click_node("Reference", 1);   // a reference track's "R": nothing
    l.click_node("Edit", 0);        // the only editable track's "E": nothing
    EXPECT_TRUE(l.h.queued().empty());
    // The other segment of each row does act. "Reference" queues editable=false even for the only
    // editable track, unlike the modifier click, and "Edit" queues a plain track.edit, without
    // add.
    l.click_node("Reference", 0);
    l.click_node("Edit", 1);
    ASSERT_EQ(l.h.queued_names(), (std::vector<std::string>{"track.set", "track.edit"}));
    EXPECT_FALSE(l.h.queued()[0].args["editable"].as_bool());
    EXPECT_FALSE(l.h.queued()[1].args.contains("add"));

    // With no row clicked yet, the first track is the current one.
    EXPECT_EQ(l.pane.current(l.h.session()), l.ids[0]);
    ASSERT_TRUE(l.h.click("Double"));
    EXPECT_EQ(l.pane.selected, l.ids[1]);
    EXPECT_EQ(l.h.find("Double")->selected, std::optional<bool>(true));
    // Removes the selected track. The pane keeps the stale id in selected, and current falls back
    // to the first track, so code that needs a track that exists must ask current and not read
    // selected.
    l.h.session().document.tracks.pop_back();
    l.h.frame();
    EXPECT_EQ(l.pane.current(l.h.session()), l.ids[0]);
    EXPECT_EQ(l.pane.selected, l.ids[1]);
}

TEST(TrackListTest, TheFaderQueuesTheEditingMix) {
    ListHarness l(0);
    EXPECT_TRUE(l.pane.rows.empty());
    // With no tracks there is nothing to fall back to, so current is empty.
    EXPECT_FALSE(l.pane.current(l.h.session()));
    const auto named = l.nodes("Editing Mix");
    // More than one node may carry this name, so the slider is picked by its role.
    const auto slider = std::find_if(named.begin(), named.end(), [](const AccessNode* n) { return n->role == toolkit::Role::slider; });
    ASSERT_NE(slider, named.end());
    const AccessNode* fader = *slider;
    // A click just inside the right end sets a value close to the maximum of 1.0. The tolerance
    // below allows for that small inset.
    l.h.headless().click_at({fader->rect.max.x - 7.0f, fader->rect.centre().y});
    l.h.frame();
    ASSERT_EQ(l.h.queued_names(), std::vector<std::string>{"options.set_editing_mix"});
    EXPECT_NEAR(l.h.queued()[0].args["value"].as_f64(), 1.0, 0.05);
    // The fader shows its value.
    l.h.session().document.prefs.editing_mix = -0.25f;
    l.h.frame(2);
    EXPECT_NE(l.h.find("-0.25"), nullptr) << l.h.headless().names();
}

TEST(TrackMenuTest, EachItemQueuesItsCommand) {
    struct Case {
        int track;   // row index, -1 for no such track
        const char* item;
        const char* command;
        const char* args;
    };
    // Track -1 opens the menu for id 0, which no track has, and the items that need a track are
    // then missing. Merge names the row's track and the one below it, so row 0 gives [1,2]. The
    // split by selection carries no track, since it works on the selection.
    for (const Case c : {Case{-1, "New Track", "track.new", "{}"},
                         Case{0, "Merge Tracks", "track.merge", R"({"tracks":[1,2]})"},
                         Case{0, "Duplicate Track", "track.duplicate", R"({"track":1})"},
                         Case{1, "Delete Track", "track.delete", R"({"track":2})"},
                         Case{1, "Split Track by Source Files", "track.split_by_source", R"({"track":2})"},
                         Case{1, "Split Track by Selection", "track.split_by_selection", "{}"}}) {
        ListHarness l(2);
        l.open_menu(c.track < 0 ? 0u : l.ids[static_cast<std::size_t>(c.track)]);
        if (c.track < 0) {
            EXPECT_EQ(l.h.find("Rename Track"), nullptr);
            EXPECT_EQ(l.h.find("Delete Track"), nullptr);
        }
        ASSERT_TRUE(l.h.click(c.item)) << c.item;
        l.h.frame();
        ASSERT_EQ(l.h.queued_names(), std::vector<std::string>{c.command}) << c.item;
        EXPECT_EQ(zandrel_vocrest_json::write(l.h.queued()[0].args), c.args) << c.item;
        EXPECT_EQ(l.h.find(c.item), nullptr) << "the menu closes";
    }
}

// Merging takes the track below, and the last row has none, so the item is shown but disabled and
// a click on it queues nothing.
TEST(TrackMenuTest, MergeIsDisabledOnTheLastTrack) {
    ListHarness l(2);
    l.open_menu(l.ids[1]);
    const auto* merge = l.h.find("Merge Tracks");
    ASSERT_NE(merge, nullptr);
    EXPECT_FALSE(merge->enabled);
    l.h.click("Merge Tracks");
    l.h.frame();
    EXPECT_TRUE(l.h.queued().empty());
}

// Opens the menu with a real secondary click on the row instead of the harness's open_menu, which
// shows that the row passes its own track id to the menu. Move, press and release each get a frame
// of their own, so the list sees them one after another.
TEST(TrackMenuTest, ARowsContextMenuActsOnThatRow) {
    ListHarness l(2);
    const Vec2 at = l.pane.rows[1].rect.centre();
    l.h.headless().move(at);
    l.h.frame();
    l.h.headless().press(toolkit::PointerButton::secondary);
    l.h.frame();
    l.h.headless().release(toolkit::PointerButton::secondary);
    l.h.frame(2);
    ASSERT_TRUE(l.h.click("Duplicate Track"));
    l.h.frame();
    ASSERT_EQ(l.h.queued_names(), std::vector<std::string>{"track.duplicate"});
    EXPECT_EQ(l.h.queued()[0].args["track"].as_i64(), l.ids[1]);
}

TEST(RenameWindowTest, OkSendsTheTrimmedNameAndBlankNamesAreKept) {
    ListHarness l(2);
    l.open_menu(l.ids[1]);
    ASSERT_TRUE(l.h.click("Rename Track"));
    l.h.frame();
    ASSERT_TRUE(l.pane.renaming);
    EXPECT_EQ(l.pane.renaming->second, "Double");
    const auto* field = l.h.find("New name");
    ASSERT_NE(field, nullptr);
    l.h.frame(3);
    EXPECT_TRUE(l.pane.renaming) << "the window stays open across frames";

    // The text is put straight into the pane's edit state. OK on a name of spaces queues nothing
    // and leaves the window open for another try.
    l.pane.renaming->second = "   ";
    l.h.frame();
    ASSERT_TRUE(l.h.click("OK"));
    l.h.frame();
    EXPECT_TRUE(l.h.queued().empty());
    ASSERT_TRUE(l.pane.renaming);

    // Outer spaces are cut and the inner one stays, so "Backing vocal" is sent.
    l.pane.renaming->second = "  Backing vocal ";
    l.h.frame();
    ASSERT_TRUE(l.h.click("OK"));
    l.h.frame();
    ASSERT_EQ(l.h.queued_names(), std::vector<std::string>{"track.rename"});
    EXPECT_EQ(zandrel_vocrest_json::write(l.h.queued()[0].args), R"({"name":"Backing vocal","track":2})");
    EXPECT_FALSE(l.pane.renaming);
    EXPECT_EQ(l.h.find("OK"), nullptr);
}

// A click into the field before typing drops the initial selection and puts the text at the end:
// "Lead" and " 2" give "Lead 2". The edit lives in the pane, so Cancel only has to discard it.
TEST(RenameWindowTest, TypingEditsThePaneAndCancelQueuesNothing) {
    ListHarness l(1);
    l.open_menu(l.ids[0]);
    ASSERT_TRUE(l.h.click("Rename Track"));
    l.h.frame();
    ASSERT_TRUE(l.h.click("New name"));
    l.h.frame();
    l.h.headless().text(" 2");
    l.h.frame(2);
    ASSERT_TRUE(l.pane.renaming);
    EXPECT_EQ(l.pane.renaming->second, "Lead 2");
    ASSERT_TRUE(l.h.click("Cancel"));
    l.h.frame();
    EXPECT_FALSE(l.pane.renaming);
    EXPECT_TRUE(l.h.queued().empty());
}

TEST(RenameWindowTest, TheNameTakesTheKeyboardWhenTheWindowOpensAndEnterIsOk) {
    ListHarness l(1);
    l.open_menu(l.ids[0]);
    ASSERT_TRUE(l.h.click("Rename Track"));
    l.h.frame(2);
    // Typed at once, with no click into the field: the name, all selected, is replaced.
    l.h.headless().text("Backing");
    l.h.frame(2);
    ASSERT_TRUE(l.pane.renaming);
    EXPECT_EQ(l.pane.renaming->second, "Backing");
    // Enter does the same as OK although the text field has the keyboard.
    l.h.headless().key(toolkit::Key::enter);
    l.h.frame(2);
    EXPECT_FALSE(l.pane.renaming);
    ASSERT_EQ(l.h.queued_names(), std::vector<std::string>{"track.rename"});
    EXPECT_EQ(l.h.queued()[0].args["name"].as_string(), "Backing");
}

TEST(RenameWindowTest, EscapeCancelsWhileTheFieldIsBeingTyped) {
    ListHarness l(1);
    l.open_menu(l.ids[0]);
    ASSERT_TRUE(l.h.click("Rename Track"));
    l.h.frame();
    ASSERT_TRUE(l.h.click("New name"));
    l.h.headless().text("x");
    l.h.frame();
    // One press is enough: Escape closes the window and discards the text, rather than only ending
    // the typing in the field.
    l.h.headless().key(toolkit::Key::escape);
    l.h.frame(2);
    EXPECT_FALSE(l.pane.renaming);
    EXPECT_TRUE(l.h.queued().empty());
    EXPECT_EQ(l.h.find("Rename Track"), nullptr);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
