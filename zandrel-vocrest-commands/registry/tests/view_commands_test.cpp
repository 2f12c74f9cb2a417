// The view family through `execute`: view, transport, option and host-selection commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "zandrel_vocrest_commands/cmd_view.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::TimeGrid;

// The first and last keys stand for the sorted order of the members. The default window of 480000
// samples is ten seconds at 48 kHz, and a float member prints with its decimal point even when
// whole.
TEST(ViewCommandsTest, GetListsTheDefaultsInByteOrder) {
    Session session = Session::make(48000);
    const Value view = run(session, "view.get");
    EXPECT_EQ(view.size(), 46u);
    EXPECT_EQ(view.as_object().begin()->key, "auto_scroll");
    EXPECT_EQ((view.as_object().end() - 1)->key, "zoom_to_host_selection");
    EXPECT_EQ(text(view["start"]), "0.0");
    EXPECT_EQ(text(view["length"]), "480000.0");
    EXPECT_EQ(text(view["tool"]), R"("main")");
    EXPECT_EQ(text(view["clip_source"]), "null");
    EXPECT_EQ(text(view["start_ball"]), "0.25");
    EXPECT_EQ(text(view["info_pane"]), R"("left")");
    EXPECT_EQ(view["other_mode_options"].size(), 11u);
}

TEST(ViewCommandsTest, ZoomAndScrollBoundTheWindow) {
    // Each row gives one command and the window it must leave. The default window runs from 0 to
    // 480000 and from 3600 to 8400 cents, so its centre is at 240000 samples and 6000 cents.
    // Zooming divides the length by the factor and keeps the centre: factor 2 gives 240000 samples
    // starting at 240000 - 120000 = 120000.
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        // Limits show in the expected values. Pitch factor 100 would leave 48 cents but stops at
        // 200, centred on 6000, so the low edge is 5900. Scrolling holds the low edge between 0
        // and 8000, while the start in time may go negative. Keeping 3e9 in place puts it 6250
        // window lengths in, so the new start is 3e9 - 6250 * 240000 = 1.5e9.
        double start, length, pitch_low, pitch_range;
    } cases[] = {
        {"time factor 2", "view.zoom", R"({"time_factor": 2})", 120000, 240000, 3600, 4800},
        {"time factor 0.5", "view.zoom", R"({"time_factor": 0.5})", -240000, 960000, 3600, 4800},
        // Factors outside 0.001 to 1000 are refused and change nothing.
        {"time factor 0 is refused", "view.zoom", R"({"time_factor": 0})", 0, 480000, 3600, 4800},
        {"time factor -1 is refused", "view.zoom", R"({"time_factor": -1})", 0, 480000, 3600, 4800},
        {"huge factor is refused", "view.zoom", R"({"time_factor": 1e9})", 0, 480000, 3600, 4800},
        {"the largest factor", "view.zoom", R"({"time_factor": 1000})", 240000 - 240, 480, 3600, 4800},
        {"pitch factor 100", "view.zoom", R"({"pitch_factor": 100})", 0, 480000, 5900, 200},
        // A point kept in place stays at its fraction of the window (a quarter in, the bottom).
        {"time factor 2 around a quarter in", "view.zoom", R"({"time_factor": 2, "around_sample": 120000})", 60000,
         240000, 3600, 4800},
        // A zoomed-out view reaches past the longest render: a time there can be kept in place,
        // one past a whole view beyond it cannot.
        {"around a time past the longest render", "view.zoom", R"({"time_factor": 2, "around_sample": 3e9})", 1.5e9,
         240000, 3600, 4800},
        {"around a time past the view's reach is refused", "view.zoom", R"({"time_factor": 2, "around_sample": 1.3e10})",
         0, 480000, 3600, 4800},
        {"pitch factor 2 around the bottom", "view.zoom", R"({"pitch_factor": 2, "around_cents": 3600})", 0, 480000,
         3600, 2400},
        {"scroll far down", "view.scroll", R"({"cents": -10000})", 0, 480000, 0, 4800},
        {"scroll far up", "view.scroll", R"({"cents": 10000})", 0, 480000, 8000, 4800},
        {"scroll back in time", "view.scroll", R"({"samples": -1000000})", -1000000, 480000, 3600, 4800},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new session per row, so each one starts from the default window. The replies are not
        // looked at: a refused row shows itself by leaving that window as it was.
        Session session = Session::make(48000);
        run(session, row.command, row.args);
        EXPECT_DOUBLE_EQ(session.view.start, row.start);
        EXPECT_DOUBLE_EQ(session.view.length, row.length);
        EXPECT_DOUBLE_EQ(session.view.pitch_low, row.pitch_low);
        EXPECT_DOUBLE_EQ(session.view.pitch_range, row.pitch_range);
    }
}

TEST(ViewCommandsTest, ZoomToSelectionFitsTheSelectedNotes) {
    Session session = Session::make(48000);
    // The source lies at 1000, so the note covers 1000 to 2000 in project time.
    add_source(session, {note(1, 0, 1000, 6000.0f)}, 1000);
    session.document.selection = {1};
    run(session, "view.zoom", R"({"to_selection": true})");
    // The fit adds a tenth of the note's length on each side: 1000 - 100 = 900, and 1000 + 200 =
    // 1200 long. In pitch it leaves 300 cents below and above 6000, so a single note still gets a
    // window with some height.
    EXPECT_DOUBLE_EQ(session.view.start, 900);
    EXPECT_DOUBLE_EQ(session.view.length, 1200);
    EXPECT_DOUBLE_EQ(session.view.pitch_low, 5700);
    EXPECT_DOUBLE_EQ(session.view.pitch_range, 600);
    // The fit comes first and the factor is applied to its result: 900 to 2100 has its centre at
    // 1500, and half the length, 600, starts at 1200. In the other order the factor would be lost
    // to the fit.
    run(session, "view.zoom", R"({"to_selection": true, "time_factor": 2})");
    EXPECT_DOUBLE_EQ(session.view.length, 600);
    EXPECT_DOUBLE_EQ(session.view.start, 1200);
    // No note has id 42, so the fit fails and the time factor sent with it must not be applied
    // either.
    session.document.selection = {42};
    const ViewState before = session.view;
    EXPECT_EQ(text(run(session, "view.zoom", R"({"to_selection": true, "time_factor": 4})")), R"("error: nothing selected")");
    EXPECT_EQ(session.view, before);
}

TEST(ViewCommandsTest, SetToolAndSetOption) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "view.set_tool", R"({"tool": "pitch"})")), R"({"tool":"pitch"})");
    // Tool names are matched with their case.
    EXPECT_NE(text(run(session, "view.set_tool", R"({"tool": "Pitch"})")).find("unknown variant `Pitch`"), std::string::npos);
    EXPECT_EQ(text(run(session, "view.set_option", R"({"name": "show_tails", "value": false})")), R"({"ok":true})");
    EXPECT_FALSE(session.view.show_tails);
    // Taken after `show_tails` was turned off, so the two refusals below must keep that change as
    // well.
    const ViewState before = session.view;
    EXPECT_EQ(text(run(session, "view.set_option", R"({"name": "show_tails", "value": "no"})")),
              R"("error: invalid arguments: invalid type: string \"no\", expected a boolean")");
    EXPECT_EQ(text(run(session, "view.set_option", R"({"name": "zoom", "value": 1})")),
              R"("error: invalid arguments: no view option zoom")");
    EXPECT_EQ(session.view, before);
    // Numbers beyond an option's range are clamped rather than refused: 0.9 becomes 0.5 here, and
    // 2 becomes 1 below.
    run(session, "view.set_option", R"({"name": "start_ball", "value": 0.9})");
    EXPECT_EQ(session.view.start_ball, 0.5f);
    run(session, "view.set_option", R"({"name": "start_parenthesis", "value": 2})");
    EXPECT_EQ(session.view.start_parenthesis, 1.0f);
    run(session, "view.set_option", R"({"name": "clip_source", "value": 3})");
    // Null is a value of its own for this option and clears the source set just before.
    run(session, "view.set_option", R"({"name": "clip_source", "value": null})");
    EXPECT_FALSE(session.view.clip_source.has_value());
    // A nested object may name just some of its members; the blob height still reads 100
    // afterwards.
    run(session, "view.set_option", R"({"name": "other_mode_options", "value": {"show_tails": false}})");
    EXPECT_EQ(session.view.other_mode_options.blob_height_pct, 100.0f);
    EXPECT_FALSE(session.view.other_mode_options.show_tails);
}

// The texts follow a strict form with a few tolerated variants: an upper or lower case T marks a
// triplet, a repeated T adds nothing, and a plus sign before the number is accepted. Another
// numerator than 1, a leading space or a capital in `Bar` is refused.
TEST(ViewCommandsTest, TimeGridTexts) {
    struct Case {
        const char* text;
        // The two error texts tell the cases apart: `bad seconds` is for text that is no number,
        // `bad grid` for a number that cannot be a step, such as 0, -1, inf or nan.
        const char* outcome;   // "ok" or the error text
        // Left empty in the refused rows, where it is not read.
        TimeGrid grid;
    } cases[] = {
        {"1/8T", "ok", TimeGrid::note(8, true)},
        {"1/16t", "ok", TimeGrid::note(16, true)},
        {"1/+8", "ok", TimeGrid::note(8, false)},
        {"1/8TT", "ok", TimeGrid::note(8, true)},
        {"seconds:0.5", "ok", TimeGrid::every_seconds(0.5)},
        {"bar", "ok", TimeGrid::bar()},
        {"1/", "invalid arguments: bad grid 1/", {}},
        {"2/4", "invalid arguments: bad grid 2/4", {}},
        {"1/8x", "invalid arguments: bad grid 1/8x", {}},
        {"Bar", "invalid arguments: bad grid Bar", {}},
        {" off", "invalid arguments: bad grid  off", {}},
        {"seconds:abc", "invalid arguments: bad seconds", {}},
        {"seconds:", "invalid arguments: bad seconds", {}},
        // A grid that snapping would divide by is refused rather than stored.
        {"seconds:0", "invalid arguments: bad grid seconds:0", {}},
        {"seconds:-1", "invalid arguments: bad grid seconds:-1", {}},
        {"seconds:inf", "invalid arguments: bad grid seconds:inf", {}},
        {"seconds:nan", "invalid arguments: bad grid seconds:nan", {}},
        {"1/0", "invalid arguments: bad grid 1/0", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        Session session = Session::make(48000);
        // A known starting value, so that a refused text can be seen to have left the grid alone.
        session.document.prefs.time_grid = TimeGrid::off();
        auto result = registry::execute(session, "view.set_time_grid", Value::object({{"grid", row.text}}));
        if (std::string_view(row.outcome) == "ok") {
            ASSERT_TRUE(result) << result.error().text();
            // The reply repeats the text as given, not a tidied form: `1/8TT` comes back with both
            // letters although it is stored as a plain triplet.
            EXPECT_EQ(text(*result), "{\"grid\":" + text(Value(row.text)) + "}");
            EXPECT_EQ(session.document.prefs.time_grid, row.grid);
            // The grid is a document preference, so a change is one undo step, and a refusal
            // leaves none.
            EXPECT_EQ(session.undo_stack.size(), 1u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text(), row.outcome);
            EXPECT_EQ(session.document.prefs.time_grid, TimeGrid::off());
            EXPECT_TRUE(session.undo_stack.empty());
        }
    }
}

TEST(TransportCommandsTest, RecordAndTheCycle) {
    Session session = Session::make(48000);
    // A position before the start is moved to 0, not refused.
    EXPECT_EQ(text(run(session, "transport.locate", R"({"position": -5})")), R"({"position":0})");
    EXPECT_EQ(text(run(session, "transport.play")), R"({"playing":true,"position":0})");
    // Without arguments the command changes nothing and reports the current state.
    EXPECT_EQ(text(run(session, "transport.set_cycle")), R"({"cycle":false,"locators":null})");
    // An empty cycle is refused as a whole: the switch sent along with it stays off.
    EXPECT_EQ(text(run(session, "transport.set_cycle", R"({"start": 1000, "end": 1000, "on": true})")),
              R"("error: invalid arguments: cycle end must be after its start")");
    EXPECT_FALSE(session.transport.cycle);
    run(session, "transport.set_cycle", R"({"start": 10, "end": 20})");
    // A start without an end leaves the locators at 10 to 20, though the switch in the same call
    // is applied.
    EXPECT_EQ(text(run(session, "transport.set_cycle", R"({"start": 5, "on": true})")),
              R"({"cycle":true,"locators":{"end":20,"start":10}})");
    // Unlike the cycle, a punch range that ends before it starts is accepted, with its end raised
    // to the start: 5000 to 3000 becomes the empty span 5000 to 5000.
    EXPECT_EQ(text(run(session, "transport.record", R"({"punch_start": 5000, "punch_end": 3000})")), R"({"recording":true})");
    EXPECT_EQ(session.transport.punch, (zandrel_vocrest_model::SampleSpan{5000, 5000}));
    // Stopping ends the recording as well but keeps the punch range.
    EXPECT_EQ(text(run(session, "transport.stop")), R"({"playing":false})");
    EXPECT_FALSE(session.transport.recording);
    EXPECT_TRUE(session.transport.punch.has_value());
    // One punch bound alone makes no range, and it also clears the range kept from the last
    // recording.
    run(session, "transport.record", R"({"punch_start": 1})");
    EXPECT_FALSE(session.transport.punch.has_value());
    // The upper bound itself is allowed. The reply lists the full transport state, where recording
    // is on while playing is off, so recording does not start playback.
    EXPECT_EQ(text(run(session, "transport.set", R"({"master_db": 12})")),
              R"({"auto_stretch":false,"cycle":true,"master_db":12.0,"metronome":false,"playing":false,"position":0,"punch":null,"recording":true})");
    // Out of range levels are refused rather than clamped, and the level stays at 12.
    EXPECT_EQ(text(run(session, "transport.set", R"({"master_db": -200})")),
              R"("error: invalid arguments: transport.set: `master_db` out of range -96 to 12: -200")");
    EXPECT_EQ(session.transport.master_db, 12.0f);
    // Undo takes the locators back, not the cycle switch.
    run(session, "edit.undo");
    EXPECT_EQ(session.document.locators, (zandrel_vocrest_model::SampleSpan{10, 20}));
    // The switch is part of the transport, not of the document that undo restores.
    EXPECT_TRUE(session.transport.cycle);
}

TEST(OptionCommandsTest, AssignmentModeSwapsDisplayOptionsAndTurnsPreviewOff) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 100, 6000.0f)});
    zandrel_vocrest_model::Analysis analysis;
    analysis.params.preview = zandrel_vocrest_model::PreviewMode::synth;
    // Replaces the source's analysis by a shared one with preview on, so that the command has
    // something to turn off.
    session.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    run(session, "options.set_assignment_mode", R"({"on": true})");
    run(session, "view.set_option", R"({"name": "show_tails", "value": false})");
    // Turning on a mode that is already on must not swap again; a second swap would bring back the
    // other mode's `show_tails`, which is true.
    run(session, "options.set_assignment_mode", R"({"on": true})");
    EXPECT_FALSE(session.view.show_tails);
    // Leaving the mode swaps the two sets of options: `show_tails` is true again, and the false
    // set during assignment is now kept in `other_mode_options`.
    EXPECT_EQ(text(run(session, "options.set_assignment_mode", R"({"on": false})")), R"({"assignment_mode":false})");
    EXPECT_TRUE(session.view.show_tails);
    EXPECT_FALSE(session.view.other_mode_options.show_tails);
    EXPECT_EQ(session.document.sources[0].analysis->params.preview, zandrel_vocrest_model::PreviewMode::off);
    // The preview change is a document edit, so undo brings synth back.
    run(session, "edit.undo");
    EXPECT_EQ(session.document.sources[0].analysis->params.preview, zandrel_vocrest_model::PreviewMode::synth);
}

TEST(OptionCommandsTest, SwitchesEditingMixUndoLevelsAndTransferPath) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "options.compare", R"({"on": true})")), R"({"compare":true})");
    EXPECT_EQ(text(run(session, "options.set_monitor", R"({"on": false})")), R"({"monitor":false})");
    EXPECT_EQ(text(run(session, "options.set_replace_ranges", R"({"on": false})")), R"({"show_replace_ranges":false})");
    // Cleared by hand before each check, so that the flag shows the effect of the next command
    // alone.
    session.modified = false;
    EXPECT_EQ(text(run(session, "options.set_editing_mix", R"({"value": 3})")),
              R"("error: invalid arguments: options.set_editing_mix: `value` out of range -1 to 1: 3")");
    EXPECT_EQ(text(run(session, "options.set_editing_mix", R"({"value": 1})")), R"({"editing_mix":1.0})");
    EXPECT_TRUE(session.modified);
    session.modified = false;
    // Setting the value that is already there does not mark the session as modified.
    run(session, "options.set_editing_mix", R"({"value": 1})");
    EXPECT_FALSE(session.modified);
    run(session, "options.set_editing_mix", R"({"value": -1})");
    // The mix is held in two places, the installed render settings and the document's preferences,
    // and both must follow the command.
    EXPECT_EQ(session.settings().render.editing_mix, -1.0f);
    EXPECT_EQ(session.document.prefs.editing_mix, -1.0f);

    EXPECT_EQ(text(run(session, "options.set_undo_levels", R"({"levels": 0})")),
              R"("error: invalid arguments: options.set_undo_levels: `levels` out of range 1 to 100: 0")");
    EXPECT_EQ(text(run(session, "options.set_undo_levels", R"({"levels": 101})")),
              R"("error: invalid arguments: options.set_undo_levels: `levels` out of range 1 to 100: 101")");
    // With room for one step, only the newest edit remains: the grid change below is the sole undo
    // name, whatever came before it.
    EXPECT_EQ(text(run(session, "options.set_undo_levels", R"({"levels": 1})")), R"({"undo_levels":1})");
    run(session, "view.set_time_grid", R"({"grid": "bar"})");
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"view.set_time_grid"});

    // A path of nothing but spaces counts as none and clears the preference.
    EXPECT_EQ(text(run(session, "options.set_transfer_path", R"({"path": "   "})")), R"({"transfer_path":null})");
    const zandrel_vocrest_testing::TempFolder scratch("zv-transfers");
    // Neither `a` nor `b` exists yet; the command creates the folder together with its parent.
    const auto folder = scratch.path / "a" / "b";
    const Value args = Value::object({{"path", folder.string()}});
    EXPECT_EQ(text(*registry::execute(session, "options.set_transfer_path", args)),
              text(Value::object({{"transfer_path", folder.string()}})));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const auto file = folder / "file";
    std::ofstream(file) << "x";
    // A folder cannot be made beneath a regular file. The message ends with the reason for the
    // failure, so just the part before it is compared, and the earlier path stays in place.
    auto refused = registry::execute(session, "options.set_transfer_path", Value::object({{"path", (file / "sub").string()}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text().rfind("invalid arguments: cannot use " + (file / "sub").string() + " for transfers: ", 0), 0u);
    EXPECT_EQ(session.document.prefs.transfer_path, folder.string());
    // Two levels up from `b` is the scratch folder itself.
    std::filesystem::remove_all(folder.parent_path().parent_path());
}

TEST(OptionCommandsTest, HostSelectFollowsAndZoomsWhenAsked) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 48000, 6000.0f), note(2, 48000, 96000, 6200.0f)});
    session.view.clip_mode = true;
    session.view.follow_host_selection = false;
    EXPECT_EQ(text(run(session, "host.select", R"({"ranges": [{"source": 1, "start_seconds": 0, "end_seconds": 1}]})")),
              R"({"followed":false})");
    // In clip mode the shown source changes even when following is off.
    EXPECT_EQ(session.view.clip_source, 1u);
    session.view.follow_host_selection = true;
    EXPECT_EQ(text(run(session, "host.select", R"({"ranges": []})")), R"({"followed":false})");
    // Seconds 2 to 3 are samples 96000 to 144000. Note 2 ends at 96000, so nothing overlaps and
    // the selection is not followed.
    EXPECT_EQ(text(run(session, "host.select", R"({"ranges": [[1, 2.0, 3.0]]})")), R"({"followed":false})");
    // Ranges may be lists or objects, mixed in one call. The first, 24000 to 72000, meets both
    // notes; the second meets note 1 again without repeating it; the third names a source that is
    // not there and adds nothing.
    EXPECT_EQ(text(run(session, "host.select",
                       R"({"ranges": [[1, 0.5, 1.5], {"source": 1, "start_seconds": 0, "end_seconds": 1}, [9, 0, 9]]})")),
              R"({"followed":true,"selection":[1,2]})");
    session.view.zoom_to_host_selection = true;
    // Samples 72000 to 76800 meet note 2 alone. Zooming to it leaves 300 cents below its pitch, so
    // the low edge is 6200 - 300 = 5900.
    run(session, "host.select", R"({"ranges": [[1, 1.5, 1.6]]})");
    EXPECT_EQ(session.document.selection, std::vector<std::uint64_t>{2});
    EXPECT_EQ(session.document.last_selection, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_DOUBLE_EQ(session.view.pitch_low, 5900.0);
    EXPECT_NE(text(run(session, "host.select", R"({"ranges": [[1, 0]]})")).find("struct HostRange with 3 elements"),
              std::string::npos);
}

}  // namespace
