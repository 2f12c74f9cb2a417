/*
 * Checks the command registry from its table to its answers: which rows there are and what each
 * changes, how arguments are decoded, how a run is rolled back when it fails, and what the schemas
 * say. Many tests walk a small table of cases, and others walk the whole registry, so a new
 * command is tested as soon as it has a row. A run passes from the lookup of the name through the
 * reading of the arguments to the command's body, and check_args stops before the body. The schema
 * tests take ranges from describe_all and send values beyond them to check_args, which ties the
 * published schema to the actual reading. Fixed counts and listings must be changed together with
 * the table.
 */
#include "zandrel_vocrest_commands/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "zandrel_vocrest_commands/cmd_edit.h"
#include "zandrel_vocrest_commands/cmd_host.h"
#include "zandrel_vocrest_commands/cmd_options.h"
#include "zandrel_vocrest_commands/cmd_transport.h"
#include "zandrel_vocrest_commands/cmd_view.h"
#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

// The system's Python, where the Debian test packages install their modules.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

using namespace fixtures;
using zandrel_vocrest_model::TempoOrigin;

// A front end's status line and follow-up steps read a command's answer through `answer_of`
// only: each member is taken in its one shape and ignored in any other.
TEST(RegistryTest, AnAnswersWarningFilesAndSourceAreTakenOnlyInTheirOwnShapes) {
    struct Row {
        const char* json;
        // An empty optional here means that the member was absent or was ignored for its shape.
        std::optional<std::string> warning;
        std::vector<std::string> written;
        std::optional<std::uint32_t> source;
    };
    // An empty warning counts as none. A string in "out" is taken and "written" is then not read,
    // while an "out" of another type lets "written" through, less its elements that are not
    // strings. A source must be a whole number that fits 32 unsigned bits, so 4294967295 is taken
    // and 4294967296 is not; 0 is a value like the others.
    const Row rows[] = {
        {R"({"warning":"cut short","source":3})", "cut short", {}, 3u},
        {R"({"warning":""})", std::nullopt, {}, std::nullopt},
        {R"({"warning":7})", std::nullopt, {}, std::nullopt},
        {R"({"out":"/tmp/a.wav","written":["/tmp/b.wav"]})", std::nullopt, {"/tmp/a.wav"}, std::nullopt},
        {R"({"out":1,"written":["/tmp/b.wav",2,"/tmp/c.mid"]})", std::nullopt, {"/tmp/b.wav", "/tmp/c.mid"}, std::nullopt},
        {R"({"written":"/tmp/b.wav"})", std::nullopt, {}, std::nullopt},
        {R"({"source":0})", std::nullopt, {}, 0u},
        {R"({"source":4294967295})", std::nullopt, {}, 4294967295u},
        {R"({"source":4294967296})", std::nullopt, {}, std::nullopt},
        {R"({"source":-1})", std::nullopt, {}, std::nullopt},
        {R"({"source":1.5})", std::nullopt, {}, std::nullopt},
        {R"(["warning","out"])", std::nullopt, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        auto value = zandrel_vocrest_json::parse(row.json);
        ASSERT_TRUE(value.has_value());
        const registry::Answer answer = registry::answer_of(*value);
        EXPECT_EQ(answer.warning, row.warning);
        EXPECT_EQ(answer.written, row.written);
        EXPECT_EQ(answer.source, row.source);
    }
}

TEST(RegistryTest, TableHoldsEveryCommandSortedByNameBytes) {
    const auto& table = registry::registry();
    // The numbers of rows and of undoable rows are fixed in this test, so adding or removing a
    // command, or changing its undo flag, has to be repeated here. The listing test further down
    // holds the number of rows too.
    ASSERT_EQ(table.size(), 219u);
    std::size_t undoable = 0;
    std::set<std::string_view> names;
    for (const auto& spec : table) {
        undoable += spec.undoable() ? 1 : 0;
        names.insert(spec.name);
    }
    EXPECT_EQ(undoable, 143u);
    EXPECT_EQ(names.size(), 219u);
    EXPECT_EQ(table.front().name, "ara.export_sources");
    EXPECT_EQ(table.back().name, "view.zoom");
    // Strictly less, so two rows with the same name fail here just as two rows in the wrong order
    // do.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);

    // A name that is not found gives the table's size, a position past the last row. If "render"
    // were lost, the first comparison below would still hold, but the second would fail.
    auto position = [&](std::string_view name) {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].name == name) return i;
        return table.size();
    };
    // "render" is the one name here without a dot. It still sorts by its letters, after the
    // options family and before the scale family.
    EXPECT_GT(position("render"), position("options.set_undo_levels"));
    EXPECT_LT(position("render"), position("scale.apply_preset"));
    EXPECT_GT(position("sound_editor.clear"), position("settings.set"));
}

TEST(RegistryTest, FlagsOfEachFamily) {
    struct Case {
        const char* name;
        bool undoable;
    } cases[] = {
        {"source.import", true},      {"source.save_assignment", false}, {"note.delete", true},
        {"selection.set", false},     {"scale.tuning_offset", false},    {"scale.detect", true},
        {"tempo.rhythm", false},      {"tempo.copy", false},             {"tempo.set_host_context", false},
        {"chords.list", false},       {"keys.alternatives", false},      {"track.edit", true},
        {"track.list", false},        {"file.upgrade_rules", true},      {"file.open", false},
        {"render", false},            {"export.notes", false},           {"view.set_time_grid", true},
        {"transport.set_cycle", true}, {"options.set_editing_mix", false}, {"host.select", false},
        {"sound_editor.copy", false}, {"assign.copy_assignment_to_song", true}, {"edit.restore", true},
        {"edit.paste", true},         {"edit.undo", false},              {"settings.reset", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const CommandSpec* spec = registry::find(row.name);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->undoable(), row.undoable);
    }
    // The lookup is exact: neither a capital letter nor a trailing blank is forgiven.
    EXPECT_EQ(registry::find("Edit.undo"), nullptr);
    EXPECT_EQ(registry::find("edit.undo "), nullptr);

    // The family's own list must already be in name order, before the whole table is looked at.
    std::vector<std::string_view> edit_order;
    for (const auto& spec : cmd_edit::specs()) edit_order.push_back(spec.name);
    EXPECT_EQ(edit_order, (std::vector<std::string_view>{"edit.copy", "edit.history", "edit.paste",
                                                         "edit.read_analysis", "edit.read_notes", "edit.redo",
                                                         "edit.restore", "edit.undo"}));
    // Checks the four smaller families by their sum only, so a command moved from one of them to
    // another does not show here.
    EXPECT_EQ(cmd_view::specs().size() + cmd_transport::specs().size() + cmd_options::specs().size() +
                  cmd_host::specs().size(),
              20u);
}

// The commands the front ends answer themselves have rows (names, help and schemas in every
// listing) that change nothing; run through the table alone they are unknown, as before they
// had rows, and a wrong argument does not change that.
TEST(RegistryTest, TheFrontEndsOwnCommandsAreRowsUnknownToTheTableAlone) {
    for (const char* name :
         {"instance.info", "instance.learn_tempo", "ara.export_sources", "file.close", "file.save_as", "file.quit"}) {
        SCOPED_TRACE(name);
        const CommandSpec* spec = registry::find(name);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->changes, Changes::nothing);
        EXPECT_FALSE(spec->undoable());
        EXPECT_TRUE(spec->schema().is_object());
        Session session = Session::make(48000);
        // The row exists and can be found, but running it gives the same error as a name that has
        // no row. The member "stretch" is not reported, so the refusal comes before the arguments
        // are judged.
        const auto ran = registry::execute(session, name, Value::object({{"stretch", 3}}));
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().text(), std::string("unknown command ") + name);
        EXPECT_FALSE(session.modified);
    }
}

TEST(RegistryTest, WhatACommandChangesIsOnItsRow) {
    // Undoable commands, undo and redo and the options the renderer plays and the project saves
    // change the document and the commands that put another document in its place replace it:
    // both are rendered again. The other history, file and clipboard commands change only what
    // the editor's host shows; reads and the view nothing.
    struct Case {
        const char* name;
        Changes changes;
        bool render;
        bool redraw;
    };
    // The two flags follow from the kind of change: document and replaces ask for both a render
    // and a redraw, session for a redraw only, and nothing for neither. The last case has no row
    // at all and is answered like a command that changes nothing, not with an error.
    const Case cases[] = {
        {"note.set_pitch", Changes::document, true, true},  {"file.upgrade_rules", Changes::document, true, true},
        {"edit.undo", Changes::document, true, true},       {"edit.redo", Changes::document, true, true},
        {"file.open", Changes::replaces, true, true},       {"file.new", Changes::replaces, true, true},
        {"file.revert", Changes::replaces, true, true},     {"file.replace_audio", Changes::replaces, true, true},
        {"edit.history", Changes::session, false, true},    {"edit.copy", Changes::session, false, true},
        {"file.save", Changes::session, false, true},       {"options.set_editing_mix", Changes::document, true, true},
        {"view.zoom", Changes::nothing, false, false},      {"selection.clear", Changes::nothing, false, false},
        {"export.notes", Changes::nothing, false, false},   {"no.such_command", Changes::nothing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry::changes_of(c.name), c.changes);
        EXPECT_EQ(registry::needs_render(c.name), c.render);
        EXPECT_EQ(registry::needs_redraw(c.name), c.redraw);
    }
    // Goes through the whole table, since the cases above are only samples: a row that can be
    // undone but does not ask for a render would leave old audio playing after the edit.
    for (const CommandSpec& spec : registry::registry())
        if (spec.undoable()) EXPECT_TRUE(spec.needs_render()) << spec.name;
}

TEST(RegistryTest, UnknownCommandChangesNothing) {
    Session session = Session::make(48000);
    auto result = registry::execute(session, "edit.nothing", Value());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CmdError::unknown_command("edit.nothing"));
    EXPECT_EQ(result.error().text(), "unknown command edit.nothing");
    // A name that is not in the table is not logged either.
    EXPECT_TRUE(session.command_log.empty());
}

TEST(RegistryTest, FailedUndoableCommandLeavesTheSessionExactlyAsItWas) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 100, 6000.0f)});
    // With two edits and one undo there is one step on each stack, below the limit of two. A
    // snapshot pushed by mistake, or a redo step dropped by mistake, would therefore change what
    // is compared below.
    session.document.prefs.undo_levels = 2;
    run(session, "view.set_time_grid", R"({"grid": "1/4"})");
    run(session, "view.set_time_grid", R"({"grid": "1/8"})");
    run(session, "edit.undo");
    // The commands above have marked the session as modified. The flag is cleared so that a
    // failing command that sets it can be noticed.
    session.modified = false;
    const Document before = session.document;
    const auto undo_before = session.undo_names();
    const std::size_t redo_before = session.redo_stack.size();

    // The two failures happen at different stages. The grid "2/4" is a readable string that the
    // command then refuses, and the empty object already fails in the reading, which puts the
    // command's name in the message.
    EXPECT_EQ(text(run(session, "view.set_time_grid", R"({"grid": "2/4"})")), R"("error: invalid arguments: bad grid 2/4")");
    EXPECT_EQ(text(run(session, "view.set_time_grid", R"({})")),
              R"("error: invalid arguments: view.set_time_grid: missing field `grid`")");
    EXPECT_EQ(session.document, before);
    EXPECT_EQ(session.undo_names(), undo_before);
    EXPECT_EQ(session.redo_stack.size(), redo_before);
    EXPECT_FALSE(session.modified);
    // The redo step must still work after the failures, not just be counted.
    EXPECT_EQ(text(run(session, "edit.redo")), R"({"redone":"view.set_time_grid"})");
    // The log holds the runs that succeeded, undo and redo among them, and neither of the two
    // failed ones.
    EXPECT_EQ(session.command_log,
              (std::vector<std::string>{"view.set_time_grid", "view.set_time_grid", "edit.undo", "edit.redo"}));
}

// A body whose arithmetic leaves the float range fails, and the session stays as it was, so
// that every later save still writes.
TEST(RegistryTest, ABodyThatMakesANumberNoProjectCanHoldFailsAndChangesNothing) {
    struct Case {
        const char* name;
        const char* command;
        const char* first;   // run before, and succeeds
        const char* args;
        const char* expected;
    } cases[] = {
        {"semitones beyond their range", "note.set_pitch", nullptr, R"({"select": "all", "semitones": 3e38})",
         R"("error: invalid arguments: note.set_pitch: `semitones` out of range -48 to 48: 3e38")"},
        {"an offset added twice", "note.set_pitch", R"({"select": "all", "offset_cents": -3e3})",
         R"({"select": "all", "offset_cents": -3e38})",
         R"("error: invalid arguments: note.set_pitch: `offset_cents` out of range -4800 to 4800: -3e38")"},
    };
    // The value 3e38 fits in a float, whose largest is about 3.4e38, but a semitone is 100 cents,
    // so turning it into cents would overflow. The expected text shows that the range check of the
    // arguments stops it before any arithmetic is done.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = Session::make(48000);
        add_source(session, {note(1, 0, 100, 6000.0f)});
        if (row.first != nullptr) {
            // The first command has to succeed, with an offset of -3000 inside the range of 4800
            // either way, or the second would not be tested on a note that already has an offset.
            const std::string done = text(run(session, row.command, row.first));
            ASSERT_EQ(done.find("error"), std::string::npos) << done;
        }
        session.modified = false;
        const Document before = session.document;
        const auto undo_before = session.undo_names();
        EXPECT_EQ(text(run(session, row.command, row.args)), row.expected);
        EXPECT_EQ(session.document, before);
        EXPECT_EQ(session.undo_names(), undo_before);
        EXPECT_FALSE(session.modified);
    }
}

TEST(RegistryTest, ThrowingHandlerIsRolledBackAndReportedAsAFailure) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 100, 6000.0f)});
    const Document before = session.document;
    // Both kinds of row are run because only one of them asks for an undo snapshot. A body that
    // throws must be rolled back in either case.
    for (bool undoable : {true, false}) {
        SCOPED_TRACE(undoable ? "undoable" : "not undoable");
        CommandSpec spec;
        spec.name = "test.throws";
        spec.undo = undoable ? Undo::snapshot : Undo::none;
        // The body damages the document before it throws, so the comparison with the earlier copy
        // fails unless the run has really put the document back.
        spec.handler = [](Session& s, Value) -> CmdResult<Value> {
            s.document.sources.clear();
            s.document.next_note_id = 99;
            throw std::bad_alloc();
        };
        // The row is built here and given to run directly, so it needs no place in the table.
        auto result = registry::run(session, spec, Value());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "out of memory");
        EXPECT_EQ(session.document, before);
        EXPECT_TRUE(session.undo_stack.empty());
        EXPECT_FALSE(session.modified);
        // A failed allocation is reported in fixed words, whereas another standard exception is
        // reported with its own text.
        spec.handler = [](Session&, Value) -> CmdResult<Value> { throw std::runtime_error("broken"); };
        EXPECT_EQ(registry::run(session, spec, Value()).error().text(), "broken");
    }
    // Four runs have failed by now, two for each kind of row, and none of them may be logged.
    EXPECT_TRUE(session.command_log.empty());
}

TEST(RegistryTest, TempoOriginIsSettledByTheRowsTempoEffect) {
    // Builds a row with the given tempo effect and a body that either sets the tempo to 90 or does
    // nothing. The origin seen afterwards is thus the work of the registry and not of the body,
    // which never touches it.
    auto run_with = [](Session& session, TempoEffect effect, bool change) {
        CommandSpec spec;
        spec.name = "test.command";
        spec.undo = Undo::snapshot;
        spec.tempo = effect;
        spec.handler = [change](Session& s, Value) -> CmdResult<Value> {
            if (change) s.document.tempo.bpm = 90.0;
            return Value();
        };
        return registry::run(session, spec, Value());
    };
    struct Case {
        TempoEffect effect;
        bool change;
        TempoOrigin expected;
    } cases[] = {
        {TempoEffect::makes_user, false, TempoOrigin::user},
        {TempoEffect::by_change, false, TempoOrigin::detected},
        {TempoEffect::by_change, true, TempoOrigin::user},
        {TempoEffect::keeps_origin, true, TempoOrigin::detected},
    };
    for (const auto& row : cases) {
        // Gives each pairing of effect and change its own number in the trace: twice the effect,
        // plus one when the tempo is changed.
        SCOPED_TRACE(static_cast<int>(row.effect) * 2 + row.change);
        Session session = Session::make(48000);
        // Starts from the detected origin, so that a switch to the user origin can be told from no
        // switch.
        session.document.tempo.stored_origin = TempoOrigin::detected;
        ASSERT_TRUE(run_with(session, row.effect, row.change));
        EXPECT_EQ(session.document.tempo.origin(), row.expected);
    }
}

TEST(RegistryTest, CommandsThatSettleTheTempoOriginThemselvesSaySoOnTheirRows) {
    for (std::string_view name : {"file.new", "file.open", "file.revert", "file.upgrade_rules", "edit.undo",
                                  "edit.redo", "source.import"}) {
        SCOPED_TRACE(name);
        const CommandSpec* spec = registry::find(name);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->tempo, TempoEffect::keeps_origin);
    }
    // An ordinary edit for contrast: its row leaves the origin to be settled by comparing the
    // tempo.
    EXPECT_EQ(registry::find("note.set_pitch")->tempo, TempoEffect::by_change);
}

TEST(RegistryTest, BatchRunsItemsInOrderAndStopsAtTheFirstFailure) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 100, 6000.0f), note(2, 200, 300, 6100.0f)});
    // An empty batch succeeds with an empty list of results and is not an error.
    EXPECT_TRUE(registry::execute_batch(session, {})->empty());
    // Three malformed items: one with no command, one whose command is not a string, and one that
    // is not an object. All get the same message.
    for (const char* item : {R"({"args": {}})", R"({"command": 5})", "[1]"}) {
        SCOPED_TRACE(item);
        const Value items[] = {json(item)};
        EXPECT_EQ(registry::execute_batch(session, items).error().text(),
                  "invalid arguments: batch item needs \"command\"");
    }
    // The third item fails, so the fourth, which would clear the selection, is never run. The
    // selection made by the first item remains: a batch is not undone as a whole when one of its
    // items fails. The second item has no "args", which is allowed.
    const Value items[] = {json(R"({"command": "selection.set", "args": {"select": "ids:2"}})"),
                           json(R"({"command": "selection.following"})"),
                           json(R"({"command": "edit.nope"})"), json(R"({"command": "selection.clear"})")};
    auto result = registry::execute_batch(session, items);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "unknown command edit.nope");
    EXPECT_EQ(session.document.selection, (std::vector<std::uint64_t>{2}));
}

TEST(RegistryTest, ArgumentsDecodeByTheSharedRules) {
    Session session = Session::make(48000);
    // Each expected text is either the command's result or its full error. The cases cover
    // arguments given as null, as an object and as an array, where the elements fill the fields in
    // order: [10, 100] scrolls the start by 10 and the lowest pitch by 100, from 3600 to 3700.
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        const char* expected;
    } cases[] = {
        {"null reads as empty", "view.scroll", "null", R"({"pitch_low":3600.0,"start":0.0})"},
        {"empty object", "view.scroll", "{}", R"({"pitch_low":3600.0,"start":0.0})"},
        {"empty array", "view.scroll", "[]", R"({"pitch_low":3600.0,"start":0.0})"},
        {"array by position", "view.scroll", "[10, 100]", R"({"pitch_low":3700.0,"start":10.0})"},
        {"no-field record refuses a member", "edit.history", R"({"x": 1})",
         R"("error: invalid arguments: edit.history: unknown field `x`, there are no fields")"},
        {"a misspelt member names the one meant", "note.set_pitch", R"({"select": "all", "semitone": 1})",
         R"("error: invalid arguments: note.set_pitch: unknown field `semitone`, did you mean `semitones`?")"},
        {"a value beyond its range names the range", "note.set_pitch", R"({"select": "all", "semitones": 1000})",
         R"("error: invalid arguments: note.set_pitch: `semitones` out of range -48 to 48: 1000")"},
        {"below its range", "macro.correct_pitch", R"({"intensity_pct": -5})",
         R"("error: invalid arguments: macro.correct_pitch: `intensity_pct` out of range 0 to 100: -5")"},
        {"no-field record refuses an element", "edit.history", "[1]",
         R"("error: invalid arguments: edit.history: invalid length 1, expected fewer elements in array")"},
        {"strict no-field record", "settings.dump", R"({"x": 1})",
         R"("error: invalid arguments: settings.dump: unknown field `x`, there are no fields")"},
        {"a string is the wrong type", "transport.locate", R"("5")",
         R"("error: invalid arguments: transport.locate: invalid type: string \"5\", expected struct Locate")"},
        {"array ends before a required field", "settings.set", R"(["detect.tracker"])",
         R"("error: invalid arguments: settings.set: invalid length 1, expected struct Set with 2 elements")"},
        {"empty array with a required field first", "transport.locate", "[]",
         R"("error: invalid arguments: transport.locate: invalid length 0, expected struct Locate with 1 element")"},
        {"strict record names its fields", "settings.set", R"({"path": "x", "value": 1, "other": 2})",
         R"("error: invalid arguments: settings.set: unknown field `other`, expected `path` or `value`")"},
        {"a command not built yet decodes first", "source.relink", "[]",
         R"("error: invalid arguments: source.relink: invalid length 0, expected struct Relink with 2 elements")"},
        {"the count is the elements given", "source.set_algorithm", "[]",
         R"("error: invalid arguments: source.set_algorithm: invalid length 0, expected struct SetAlgorithm with 2 elements")"},
        {"then its body runs", "source.relink", R"([1, "a.wav"])", R"("error: a.wav: No such file or directory")"},
        {"a float for an integer", "transport.locate", R"({"position": 1.5})",
         R"("error: invalid arguments: transport.locate: invalid type: floating point `1.5`, expected i64")"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new session for each row, because a scroll moves the view from where it stands and one
        // case would shift the results of the next.
        Session fresh = Session::make(48000);
        EXPECT_EQ(text(run(fresh, row.command, row.args)), row.expected);
        // Reading the arguments alone gives the same refusal, and lets through what the body
        // gets to see.
        const std::string refusal = "\"error: invalid arguments: ";
        const auto checked = registry::check_args(row.command, json(row.args));
        // The expected text itself tells the two outcomes apart. A case whose error lacks this
        // opening, such as the missing file "a.wav", failed in the body, so reading its arguments
        // alone must succeed.
        if (std::string_view(row.expected).starts_with(refusal)) {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(text(Value("error: " + checked.error().text())), row.expected);
        } else {
            EXPECT_TRUE(checked.has_value()) << checked.error().text();
        }
    }
    const auto unknown = registry::check_args("note.nothing", Value::object({}));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), CmdError::unknown_command("note.nothing"));
}

TEST(RegistryTest, SchemasFollowTheRecordMapping) {
    // The schema is compared as whole text, so the order of its members counts as well. Commands
    // without arguments share the same schema, titled NoArgs, which allows no members.
    EXPECT_EQ(text(registry::find("edit.undo")->schema()),
              R"({"$schema":"http://json-schema.org/draft-07/schema#","additionalProperties":false,"title":"NoArgs","type":"object"})");
    EXPECT_EQ(text(registry::find("settings.dump")->schema()),
              R"({"$schema":"http://json-schema.org/draft-07/schema#","additionalProperties":false,"title":"NoArgs","type":"object"})");
    EXPECT_EQ(text(registry::find("settings.set")->schema()),
              R"({"$schema":"http://json-schema.org/draft-07/schema#","additionalProperties":false,"properties":)"
              R"({"path":{"description":"Dotted path of the field, starting with `detect`, `macros`, `render` or `harmony`.","type":"string"},)"
              R"("value":{"description":"The new value."}},"required":["path","value"],"title":"Set","type":"object"})");
    // An optional field shows in two places: its default is null, and its type is a list that
    // includes "null". Code that reads a schema must therefore accept a type that is a list as
    // well as one that is a string.
    const Value paste = registry::find("edit.paste")->schema();
    EXPECT_EQ(text(paste["properties"]["track"]), R"({"default":null,"format":"uint32","minimum":0.0,"type":["integer","null"]})");
    const Value traced = registry::find("source.set_traced_shift")->schema()["properties"]["traced_shift"];
    EXPECT_EQ(text(traced["default"]), "null");
    EXPECT_EQ(text(traced["type"]), R"(["array","null"])");
    const Value all = registry::describe_all();
    ASSERT_EQ(all.size(), 219u);
    // The description follows the table's order, so index 1 is the row after "ara.export_sources",
    // the first one.
    EXPECT_EQ(text(all.at(1)["name"]), R"("assign.activate")");
    EXPECT_TRUE(all.at(1)["undoable"].as_bool());
}

TEST(RegistryTest, MarkdownReferenceListsFamiliesAndProperties) {
    const std::string md = registry::markdown_reference();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text without looking through the rest.
    EXPECT_EQ(md.rfind("# Zandrel - Vocrest command reference\n\nGenerated from the command registry by", 0), 0u);
    EXPECT_NE(md.find("\n## edit\n\n### `edit.copy`\n\nCopy notes"), std::string::npos);
    // Shows two things at once: an undoable command is marked in its heading while the history is
    // not, and a command without arguments goes straight on to the next heading with no list of
    // properties.
    EXPECT_NE(md.find("\n### `edit.history`\n\nList the undo history.\n\n### `edit.paste` (undoable)\n"), std::string::npos);
    EXPECT_NE(md.find("- `path` (required): Dotted path of the field"), std::string::npos);
    EXPECT_NE(md.find("\n## render\n\n### `render`\n"), std::string::npos);
    std::size_t families = 0;
    // Counts the family headings. The blank in the searched text keeps the command headings out,
    // since those have a third # in its place.
    for (std::size_t at = md.find("\n## "); at != std::string::npos; at = md.find("\n## ", at + 1)) ++families;
    EXPECT_EQ(families, 22u);
}

// The ranges of the number members of a command's schema (top level, not in lists).
struct Bounded {
    std::string member;
    double minimum;
    double maximum;
    // Decides whether a test sends this member a whole number or a floating one, as a value of the
    // wrong type would be refused for its type and not for its range.
    bool integer;
};
std::vector<Bounded> bounded_members(const Value& schema) {
    std::vector<Bounded> out;
    const Value* properties = schema.find("properties");
    if (properties == nullptr) return out;
    for (const auto& member : properties->as_object()) {
        const Value* low = member.value.find("minimum");
        const Value* high = member.value.find("maximum");
        const Value* type = member.value.find("type");
        // The type may be one string or a list such as "integer" with "null". Writing it out as
        // JSON and searching the text covers both forms.
        const bool integer = type != nullptr && zandrel_vocrest_json::write(*type).find("integer") != std::string::npos;
        // Only members with both bounds are kept. An unsigned id that states a minimum of 0 and no
        // maximum is left out.
        if (low != nullptr && high != nullptr) out.push_back({member.key, low->as_f64(), high->as_f64(), integer});
    }
    return out;
}

// Every command refuses a member it does not know and a number outside the range its schema
// gives, whichever front end sent them: the reading is the registry's.
TEST(RegistryTest, EveryCommandRefusesUnknownMembersAndNumbersBeyondItsRanges) {
    // Counts the members tried, so that the test cannot pass by finding no ranges at all.
    std::size_t ranged = 0;
    const Value all = registry::describe_all();
    for (const Value& entry : all.as_array()) {
        const std::string name = entry["name"].as_string();
        SCOPED_TRACE(name);
        EXPECT_EQ(entry["schema"]["additionalProperties"], Value(false));
        // Some commands also lack their required fields here. The message must still name the
        // unknown member, so that complaint has to come before the one about a missing field.
        const auto unknown = registry::check_args(name, json(R"({"zz_not_a_member": 1})"));
        ASSERT_FALSE(unknown.has_value());
        EXPECT_NE(unknown.error().text().find("unknown field `zz_not_a_member`"), std::string::npos) << unknown.error().text();
        for (const Bounded& b : bounded_members(entry["schema"])) {
            SCOPED_TRACE(b.member);
            ++ranged;
            // For a whole number from 0 to 127 this sends 128 and leaves out -1, while a floating
            // member is tried on both sides.
            for (const double beyond : {b.maximum + 1.0, b.minimum - 1.0}) {
                if (b.integer && beyond < 0.0) continue;   // may be outside the integer's type first
                const Value given = b.integer ? Value(static_cast<std::int64_t>(beyond)) : Value(beyond);
                // The member is sent alone, without the fields the command may require, so its
                // range has to be checked before missing fields are reported.
                const auto refused = registry::check_args(name, Value::object({{b.member, given}}));
                ASSERT_FALSE(refused.has_value());
                EXPECT_NE(refused.error().text().find("`" + b.member + "` out of range"), std::string::npos)
                    << refused.error().text();
            }
        }
    }
    EXPECT_GT(ranged, 0u);
}

// The members whose numbers name a thing rather than measure one: ids and indices of sources,
// tracks, notes, bands, clips and list entries, and seeds. Every other number has a range.
bool names_a_thing(std::string_view key) {
    // The test goes by the member's last key alone, whatever command it belongs to. Adding a name
    // to this set frees each member of that name from having a range, so a number that measures
    // something should not be given one of these names.
    static const std::set<std::string_view> keys = {
        "source", "sources", "track", "tracks", "note", "notes", "band", "bands", "index", "indices", "first",
        "last", "from", "to", "after", "id", "ids", "potential", "alternative", "seed"};
    return keys.contains(key);
}

struct NumericMember {
    std::string path;   // "member", "member.inner", "member[]"
    std::string key;    // the last key on the path
    // Points into the description that was searched, so that value must outlive the list of
    // members.
    const Value* schema;
    // Only these can be sent to check_args by themselves; a nested number would need its
    // surrounding list or record built first.
    bool top;           // a member of the arguments themselves
};

// Every number the schema `at` describes, followed through references, lists, optional forms
// and nested records (each definition once).
void numeric_members(const Value& at, const Value& root, const std::string& path, const std::string& key, bool top,
                     std::set<std::string>& followed, std::vector<NumericMember>& out) {
    if (const Value* ref = at.find("$ref")) {
        // Cuts off the 14 characters of the prefix, which leaves the definition's bare name.
        const std::string name = ref->as_string().substr(std::string("#/definitions/").size());
        // A definition already seen is not entered again, which ends the walk for a record that
        // refers to itself. It also means that a record used in two places is listed under the
        // first path only, so the caller must start with an empty set for each command.
        if (!followed.insert(name).second) return;
        if (const Value* definitions = root.find("definitions"))
            if (const Value* definition = definitions->find(name)) numeric_members(*definition, root, path, key, top, followed, out);
        return;
    }
    if (const Value* type = at.find("type")) {
        const std::string text = zandrel_vocrest_json::write(*type);
        if (text.find("number") != std::string::npos || text.find("integer") != std::string::npos)
            out.push_back({path, key, &at, top});
    }
    // The alternatives keep the path, the key and the top mark they were reached with, so an
    // optional number written as a choice between a number and null still counts as a member of
    // the arguments.
    for (const char* alternatives : {"anyOf", "oneOf", "allOf"})
        if (const Value* list = at.find(alternatives))
            for (const Value& one : list->as_array()) numeric_members(one, root, path, key, top, followed, out);
    if (const Value* items = at.find("items")) {
        // An array of schemas describes a pair, with one schema for each place, and a single
        // schema describes all elements of a list. Either way the key stays the list's own name,
        // so the elements of a list called "tracks" are still taken as ids.
        if (items->is_array()) {
            for (const Value& one : items->as_array()) numeric_members(one, root, path + "[]", key, false, followed, out);
        } else {
            numeric_members(*items, root, path + "[]", key, false, followed, out);
        }
    }
    // The path is empty only at the root, so the root's members alone keep the top mark. Further
    // down the key is joined on with a dot, as in "ranges[].end".
    if (const Value* properties = at.find("properties"))
        for (const auto& member : properties->as_object())
            numeric_members(member.value, root, path.empty() ? member.key : path + "." + member.key, member.key,
                            path.empty() && top, followed, out);
}

// Every number of every command's arguments that does not name a thing has a minimum and a
// maximum in its schema, and the nearest number past either bound is refused naming the member.
TEST(RegistryTest, EveryMeasuringNumberOfEveryCommandHasARangeAndTheValuesJustPastItAreRefused) {
    const Value all = registry::describe_all();
    for (const Value& entry : all.as_array()) {
        const std::string name = entry["name"].as_string();
        SCOPED_TRACE(name);
        // Made anew for each command, since the definitions belong to that command's own schema.
        std::set<std::string> followed;
        std::vector<NumericMember> members;
        numeric_members(entry["schema"], entry["schema"], "", "", true, followed, members);
        for (const NumericMember& m : members) {
            if (names_a_thing(m.key)) continue;
            SCOPED_TRACE(m.path);
            const Value* low = m.schema->find("minimum");
            const Value* high = m.schema->find("maximum");
            // The bounds are required of nested numbers too, but only the members of the arguments
            // themselves go on to be sent below. The next test tries nested numbers with
            // written-out arguments.
            EXPECT_TRUE(low != nullptr && high != nullptr) << name << " " << m.path << " has no range";
            if (low == nullptr || high == nullptr || !m.top) continue;
            const bool integer = zandrel_vocrest_json::write((*m.schema)["type"]).find("integer") != std::string::npos;
            const Value* format = m.schema->find("format");
            // A member marked "float" is held in single precision. The next double past its bound
            // could round back onto the bound when it is read, so such a member needs the next
            // float instead.
            const bool single = format != nullptr && format->is_string() && format->as_string() == "float";
            const auto past = [&](double bound, double toward) -> Value {
                // One whole step past the bound, on the side given by toward: 127 becomes 128 at
                // the top, and 0 becomes -1 at the bottom.
                if (integer) return Value(static_cast<std::int64_t>(bound) + (toward > bound ? 1 : -1));
                if (single) return Value(static_cast<double>(std::nextafter(static_cast<float>(bound), static_cast<float>(toward))));
                return Value(std::nextafter(bound, toward));
            };
            for (const Value& beyond : {past(high->as_f64(), 1e300), past(low->as_f64(), -1e300)}) {
                // Whole numbers go on as they are. A floating value that has stepped to infinity
                // is left out, because JSON has no way to write it.
                if (beyond.is_u64() || beyond.is_i64() ? false : !std::isfinite(beyond.as_f64())) continue;
                if (integer && !beyond.is_u64() && beyond.as_i64() < 0 && low->as_f64() == 0.0) {
                    // Below an unsigned integer's 0: refused as a value of its type.
                    EXPECT_FALSE(registry::check_args(name, Value::object({{m.key, beyond}})).has_value());
                    continue;
                }
                const auto refused = registry::check_args(name, Value::object({{m.key, beyond}}));
                ASSERT_FALSE(refused.has_value()) << zandrel_vocrest_json::write(beyond);
                EXPECT_NE(refused.error().text().find("out of range"), std::string::npos) << refused.error().text();
            }
        }
    }
}

// Numbers inside the arguments' lists, records and pairs are refused just past their ranges as
// the top-level ones are, naming the member and the range; the bound itself reads. A stored
// record's held range (a span, a stretch handle, a chord) refuses in an argument.
TEST(RegistryTest, NumbersInsideListsRecordsAndPairsAreRefusedJustPastTheirRanges) {
    // Each case pairs arguments that touch a bound with arguments just past it, mostly by the
    // smallest step a double can make: after 999 comes 999.0000000000001. Numbers in a list of
    // records are reported with their index, as in `ranges[0].end`, while those in pairs are
    // reported under the list's name only.
    struct Case {
        const char* command;
        const char* at_bound;
        const char* past;
        const char* refusal;
    } cases[] = {
        {"assign.set_sibilant_ranges", R"({"note": 1, "ranges": [{"start": 0, "end": 2147483648}]})",
         R"({"note": 1, "ranges": [{"start": 0, "end": 2147483649}]})",
         "`ranges[0].end` out of range -2147483648 to 2147483648: 2147483649"},
        {"assign.set_sibilant_ranges", R"({"note": 1, "ranges": [{"start": -2147483648, "end": 0}]})",
         R"({"note": 1, "ranges": [{"start": -2147483649, "end": 0}]})",
         "`ranges[0].start` out of range -2147483648 to 2147483648: -2147483649"},
        {"scale.stretch_curve", R"({"points": [{"pitch_cents": 12700, "stretch_cents": -100}]})",
         R"({"points": [{"pitch_cents": 12700.000000000002, "stretch_cents": 0}]})",
         "`points[0].pitch_cents` out of range 0 to 12700: 12700.000000000002"},
        {"scale.stretch_curve", R"({"points": [{"pitch_cents": 0, "stretch_cents": 100}]})",
         R"({"points": [{"pitch_cents": 0, "stretch_cents": -100.00000000000001}]})",
         "`points[0].stretch_cents` out of range -100 to 100: -100.00000000000001"},
        {"tempo.set_host_context", R"({"chords": [{"quarter": 0, "chord": {"root": 127, "quality": "major", "bass": 0}}]})",
         R"({"chords": [{"quarter": 0, "chord": {"root": 128, "quality": "major"}}]})",
         "`chords[0].chord.root` out of range 0 to 127: 128"},
        {"tempo.set_host_context", R"({"chords": [{"quarter": 0, "chord": {"root": 0, "quality": "major", "bass": 127}}]})",
         R"({"chords": [{"quarter": 0, "chord": {"root": 0, "quality": "major", "bass": 128}}]})",
         "`chords[0].chord.bass` out of range 0 to 127: 128"},
        {"tempo.learn", R"({"changes": [[-2147483648, 10], [2147483648, 999]]})",
         R"({"changes": [[0, 120], [0, 999.0000000000001]]})", "`changes` out of range 10 to 999: 999.0000000000001"},
        {"tempo.learn", R"({"changes": [[0, 120]]})", R"({"changes": [[0, 9.999999999999998]]})",
         "`changes` out of range 10 to 999: 9.999999999999998"},
        {"tempo.learn", R"({"changes": [[0, 120]]})", R"({"changes": [[-2147483649, 120]]})",
         "`changes` out of range -2147483648 to 2147483648: -2147483649"},
        {"source.set_traced_shift", R"({"traced_shift": [[0, -4800], [536870.912, 4800]]})",
         R"({"traced_shift": [[0, 4800.000000000001]]})", "`traced_shift` out of range -4800 to 4800: 4800.000000000001"},
        {"source.set_traced_shift", R"({"traced_shift": [[0, 0]]})", R"({"traced_shift": [[536870.9120000001, 0]]})",
         "`traced_shift` out of range -536870.912 to 536870.912: 536870.9120000001"},
        {"source.set_traced_shift", R"({"mask": [[-536870.912, 536870.912]]})", R"({"mask": [[0, 536870.9120000001]]})",
         "`mask` out of range -536870.912 to 536870.912: 536870.9120000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.past);
        // Reading the bound first shows that the limit itself is allowed and that the rest of the
        // arguments is well formed, so the refusal that follows can only come from the number past
        // it.
        const auto read = registry::check_args(c.command, json(c.at_bound));
        EXPECT_TRUE(read.has_value()) << read.error().text();
        const auto refused = registry::check_args(c.command, json(c.past));
        ASSERT_FALSE(refused.has_value());
        // Looks for the range message inside the error text, since the command's name stands in
        // front of it.
        EXPECT_NE(refused.error().text().find(c.refusal), std::string::npos) << refused.error().text();
    }
}

// The ranges of a pair's two numbers are each stated in the schema.
TEST(RegistryTest, EachNumberOfAPairStatesItsOwnRange) {
    const Value schema = registry::find("tempo.learn")->schema();
    // Goes through two levels: the items of "changes" are pairs, and the items of a pair are an
    // array with one schema for each place. The first number may go 2147483648 either way, and the
    // second runs from 10 to 999.
    const Value& pair = schema["properties"]["changes"]["items"]["items"];
    ASSERT_TRUE(pair.is_array());
    EXPECT_EQ(pair.at(0)["minimum"].as_f64(), -2147483648.0);
    EXPECT_EQ(pair.at(0)["maximum"].as_f64(), 2147483648.0);
    EXPECT_EQ(pair.at(1)["minimum"].as_f64(), 10.0);
    EXPECT_EQ(pair.at(1)["maximum"].as_f64(), 999.0);
}

// The Preferences window offers, and its values are carried into a session within, the ranges
// of the commands that take them.
TEST(RegistryTest, ThePreferencesHoldTheRangesOfTheCommandsThatTakeThem) {
    struct Case {
        const char* key;
        const char* command;
        const char* member;
    };
    // Names the preference, the command that takes its value and the member that carries it. The
    // range is not written out here; both sides are asked for theirs and must agree exactly, so
    // changing one without the other fails.
    for (const Case& c : {Case{"default_tuning_hz", "scale.set_default_reference_pitch", "hz"},
                          Case{"undo_levels", "options.set_undo_levels", "levels"}}) {
        SCOPED_TRACE(c.key);
        const Value schema = registry::find(c.command)->schema();
        const Value& member = schema["properties"][c.member];
        const auto bounds = zandrel_vocrest_commands::prefs::range_of(c.key);
        EXPECT_EQ(bounds.minimum, member["minimum"].as_f64());
        EXPECT_EQ(bounds.maximum, member["maximum"].as_f64());
    }
}

// Every schema compiles under a draft-07 validator of another make (python3-jsonschema, a
// test-only Debian package), and that validator refuses an unknown member and a number above
// its maximum as the registry does.
TEST(RegistryInteropTest, EverySchemaIsAValidDraft07Schema) {
    // Tries the import first and skips the test when it fails, so a machine without the module
    // reports a skip and not an error.
    if (std::system((python() + " -c 'import jsonschema' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    const zandrel_vocrest_testing::TempFolder scratch("zv-schemas");
    const auto path = scratch.path / "schemas.json";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before Python opens it.
    std::ofstream(path) << zandrel_vocrest_json::write(registry::describe_all());
    // The script prints the number of complaints and then one line for each, so a run without
    // complaints prints 0 alone. A schema that does not compile is noted and gets no further
    // checks.
    const std::string command =
        python() + " -c \"import json,sys,jsonschema\n"
        "bad=[]\n"
        "for c in json.load(open(sys.argv[1])):\n"
        "  try: jsonschema.Draft7Validator.check_schema(c['schema'])\n"
        "  except Exception as e: bad.append(c['name']+': '+str(e).splitlines()[0]); continue\n"
        "  v=jsonschema.Draft7Validator(c['schema'])\n"
        "  if v.is_valid({'zz_not_a_member':1}): bad.append(c['name']+': takes an unknown member')\n"
        "  for k,p in c['schema'].get('properties',{}).items():\n"
        "    if isinstance(p,dict) and 'maximum' in p and v.is_valid({k:p['maximum']+1}): bad.append(c['name']+': takes '+k+' above its maximum')\n"
        "print(len(bad)); [print(b) for b in bad]\" " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096] = {};
    // Keeps at most 4095 bytes of the output. A longer list is cut short, but the count comes
    // first, so the comparison still fails. If the script stops with an error, its message goes to
    // the error stream and not to this pipe, and the output then differs from the expected line.
    const std::string output(buffer, std::fread(buffer, 1, sizeof buffer - 1, pipe));
    ::pclose(pipe);
    std::filesystem::remove(path);
    EXPECT_EQ(output, "0\n");
}

}  // namespace
