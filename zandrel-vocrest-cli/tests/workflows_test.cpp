/*
 * Checks the actions built on top of single commands, such as detect, apply and batch, and the
 * sending of commands to a running instance, by their status, output and error text. Batch tests
 * write a recipe into a TempDir and pass its path. Instance tests first make a TempRegistry and
 * then start OwnerProcess helpers, which the command line has to find and reach. macro_command,
 * which turns the word after `apply` into a command name, and macro_arguments, which turns its
 * options into arguments, are also called directly.
 */
#include <gtest/gtest.h>

#include "cli_fixtures.h"
#include "zandrel_vocrest_testing/instance_owner.h"
#include "zandrel_vocrest_cli/workflows.h"
#include "zandrel_vocrest_json/writer.h"

namespace {

using namespace cli_fixtures;
using zandrel_vocrest_testing::OwnerProcess;
using zandrel_vocrest_testing::TempRegistry;

TEST(WorkflowsTest, UsageAndArgumentErrors) {
    // The apply rows fix the order of the checks: `louder` without a project is reported as an
    // unknown macro, and only a known word such as `level` gets as far as the missing `--project`.
    // A misspelt word gets a hint when a known one is close, and `louder` has none.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"detect without audio", {"detect"}, "Error: usage: zandrel-vocrest detect <audio> [--algorithm A] [--project P]\n"},
        {"apply without macro", {"apply", "--project", "p"}, "Error: usage: zandrel-vocrest apply <macro> --project P\n"},
        {"apply in capitals", {"apply", "Correct-Pitch", "--project", "p"}, "Error: unknown macro Correct-Pitch, did you mean correct-pitch?\n"},
        {"apply random_deviations", {"apply", "random_deviations", "--project", "p"},
         "Error: unknown macro random_deviations, did you mean random-deviations?\n"},
        {"a misspelt macro", {"apply", "correct-pich", "--project", "p"},
         "Error: unknown macro correct-pich, did you mean correct-pitch?\n"},
        {"apply without project", {"apply", "level"}, "Error: --project is required\n"},
        {"unknown macro before the project", {"apply", "louder"}, "Error: unknown macro louder\n"},
        {"batch without recipe", {"batch"}, "Error: usage: zandrel-vocrest batch <recipe.json>\n"},
        {"batch of a missing file", {"batch", "/nonexistent/r.json"}, "Error: /nonexistent/r.json: No such file or directory\n"},
        {"batch of an endless device", {"batch", "/dev/zero"}, "Error: /dev/zero: not a regular file\n"},
    };
    // The row with /dev/zero would never finish if the recipe were read first, because that device
    // has no end. The check for a regular file has to come before the reading.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Invocation run = invoke(row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
    }
}

TEST(WorkflowsTest, MacroWords) {
    // An empty command marks a word that is not taken. The spellings are single entries, not a
    // rule that swaps dashes and underscores: `correct_pitch` works but `random_deviations` does
    // not. Case counts, so `Level` is refused.
    struct Case {
        const char* word;
        const char* command;
    } cases[] = {
        {"correct-pitch", "macro.correct_pitch"}, {"correct_pitch", "macro.correct_pitch"},
        {"quantize-time", "macro.quantize_time"}, {"quantize_time", "macro.quantize_time"},
        {"level", "macro.level"},                 {"leveling", "macro.level"},
        {"random", "macro.random_deviations"},    {"random-deviations", "macro.random_deviations"},
        {"random_deviations", ""},                {"Level", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(zandrel_vocrest::macro_command(row.word), row.command);
    }
}

TEST(WorkflowsTest, BatchRecipeErrors) {
    TempDir dir;
    // Items are counted from 1. In the row that fails at item 2 of 2 the first item is valid, yet
    // nothing may be printed, so a failed batch gives no partial list. In the row that is not JSON
    // the recipe stops after 13 characters, which is the column named in the error.
    struct Case {
        const char* name;
        std::string recipe;
        std::string err;
    } cases[] = {
        {"empty", "", "Error: {path}: empty recipe\n"},
        {"white space only", " \n\t", "Error: {path}: empty recipe\n"},
        {"not json", "[{\"command\": ",
         "Error: {path}: recipe is not JSON\n\nCaused by:\n    EOF while parsing a value at line 1 column 13\n"},
        {"object without commands", "{\"save\": true}", "Error: recipe must be a list of commands\n"},
        {"commands not a list", "{\"commands\": {}}", "Error: recipe must be a list of commands\n"},
        {"an item without command",
         "[{\"command\": \"transport.locate\", \"args\": {\"position\": 3}}, {\"args\": {}}]",
         "Error: item 2 of 2: invalid arguments: batch item needs \"command\"\n"},
        {"a failing command stops the batch", "[{\"command\": \"nosuch.command\"}, {\"command\": \"transport.locate\"}]",
         "Error: item 1 of 2: unknown command nosuch.command\n"},
        // A misspelt member would be dropped: "arg" would run the command with no arguments.
        {"a misspelt args", "[{\"command\": \"transport.locate\", \"arg\": {\"position\": 3}}]",
         "Error: item 1 of 1: invalid arguments: batch item: unknown field `arg`, did you mean `args`?\n"},
        {"a misspelt command", "[{\"comand\": \"transport.locate\"}]",
         "Error: item 1 of 1: invalid arguments: batch item: unknown field `comand`, did you mean `command`?\n"},
        {"a member of neither", "[{\"command\": \"edit.history\", \"when\": 1}]",
         "Error: item 1 of 1: invalid arguments: batch item: unknown field `when`, expected `args` or `command`\n"},
        {"a misspelt recipe member", "{\"comands\": []}",
         "Error: invalid arguments: recipe: unknown field `comands`, did you mean `commands`?\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.write("recipe.json", row.recipe);
        const Invocation run = invoke({"batch", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        std::string err = row.err;
        // The rows are built before the recipe's path is known, so they hold `{path}` in its
        // place, and 6 is the length of that mark. Rows without the mark are compared as they
        // stand.
        if (const auto at = err.find("{path}"); at != std::string::npos) err.replace(at, 6, path);
        EXPECT_EQ(run.err, err);
    }
}

TEST(WorkflowsTest, BatchPrintsOneResultPerItem) {
    TempDir dir;
    // The first two items give their arguments in the two accepted forms, an object by name and an
    // array by position, and the third has no `args` at all.
    const std::string recipe = dir.write("recipe.json", R"({"commands": [
        {"command": "transport.locate", "args": {"position": 3}},
        {"command": "transport.locate", "args": [8]},
        {"command": "edit.history"}]})");
    const Invocation run = invoke({"batch", recipe});
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty result keeps its place in the list, so the third entry still belongs to the third
    // item and a caller can match results to items by position.
    EXPECT_EQ(run.out, "[\n  {\n    \"position\": 3\n  },\n  {\n    \"position\": 8\n  },\n  []\n]\n");
}

// Each action names what it does not read instead of running without it.
TEST(WorkflowsTest, OptionsAndWordsAnActionDoesNotReadAreRefused) {
    TempDir dir;
    const std::string recipe = dir.write("recipe.json", "[]");
    // The file holds no audio. If detect read it before checking its words and options, the error
    // would be about the file and not about the option.
    const std::string audio = dir.write("a.wav", "not read");
    // The error opens with the action, and for apply with the macro word as well. `--instance` is
    // an option of single commands, but batch does not read it and so refuses it like any unknown
    // name.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"detect", audio, "--export-note", dir.file("n.json")}, "Error: detect: unknown option --export-note, did you mean --export-notes?\n"},
        {{"detect", audio, dir.file("b.wav"), dir.file("c.wav")},
         "Error: detect: unexpected words " + dir.file("b.wav") + ", " + dir.file("c.wav") + "\n"},
        {{"apply", "correct-pitch", "--project", dir.file("p"), "--intensty", "80"},
         "Error: apply correct-pitch: unknown option --intensty, did you mean --intensity?\n"},
        {{"apply", "level", "extra", "--project", dir.file("p")}, "Error: apply level: unexpected word extra\n"},
        {{"batch", recipe, "--instance", "any"}, "Error: batch: unknown option --instance\n"},
        {{"batch", recipe, recipe}, "Error: batch: unexpected word " + recipe + "\n"},
        {{"commands", "--all"}, "Error: commands: unknown option --all\n"},
        {{"schema", "file.open", "file.save"}, "Error: schema: unexpected word file.save\n"},
        {{"instances", "now"}, "Error: instances: unexpected word now\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.err);
        const Invocation run = invoke(row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
    }
    // Nothing was created on the way.
    EXPECT_FALSE(fs::exists(audio + ".zandrel-vocrest"));
    EXPECT_FALSE(fs::exists(dir.file("p")));
}

TEST(WorkflowsTest, BatchSavesOnlyWhenAsked) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("file.open", "file.save");
    TempDir dir;
    const std::string project = dir.file("p.zandrel-vocrest");
    // Run by itself on a project this command saves without being asked. Inside a batch it must
    // not, which the first two rows show by leaving no file behind.
    const std::string cycle = R"({"command": "transport.set_cycle", "args": {"start": 10, "end": 20}})";
    // In a recipe only the JSON value true asks for a save: the text "yes" is neither taken as
    // true nor reported as an error. On the command line the bare `--save` is enough.
    struct Case {
        const char* name;
        std::string recipe;
        std::vector<std::string> options;
        bool saved;
    } cases[] = {
        {"save yes does not save", R"({"save": "yes", "project": ")" + project + R"(", "commands": [)" + cycle + "]}", {}, false},
        {"no save member", R"({"project": ")" + project + R"(", "commands": [)" + cycle + "]}", {}, false},
        {"the option saves", "[" + cycle + "]", {"--project", project, "--save"}, true},
        {"save true saves", R"({"save": true, "project": ")" + project + R"(", "commands": [)" + cycle + "]}", {}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts with no project file, so finding one after the run means that this row
        // saved it. It also shows that a batch may name a path where nothing is yet. The last row
        // has to be one that saves, because the check after the loop reads the file it leaves.
        fs::remove(project);
        std::vector<std::string> args{"batch", dir.write("recipe.json", row.recipe)};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const Invocation run = invoke(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fs::exists(project), row.saved);
    }

    // A failing item leaves the saved project as it was.
    const std::string before = read(project);
    // The first item is valid and would change the saved cycle from 10 to 20 into 1 to 2, and the
    // second then fails for want of a command. Equal content shows that the change of the first
    // item never reached the file, even with `--save`.
    const Invocation run = invoke({"batch", dir.write("recipe.json", "[{\"command\": \"transport.set_cycle\", \"args\": "
                                                                     "{\"start\": 1, \"end\": 2}}, {\"args\": 1}]"),
                                   "--project", project, "--save"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read(project), before);
}

TEST(WorkflowsTest, InstancesListsEntriesWithoutTheirToken) {
    // The registry is declared before the helper process, so it is destroyed after it. The empty
    // list that follows shows that it starts without entries.
    TempRegistry registry;
    EXPECT_EQ(invoke({"instances"}).out, "[]\n");

    OwnerProcess owner({"--kind", "vst3"});
    // The helper has to be serving before the list is asked for, since the expected text has
    // `reachable` as true.
    ASSERT_TRUE(owner.serving());
    const Invocation run = invoke({"instances"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto& info = owner.info();
    // Members come out in alphabetical order, and the numbers are taken from the helper itself
    // because they differ from run to run.
    EXPECT_EQ(run.out, "[\n  {\n    \"kind\": \"vst3\",\n    \"pid\": " + std::to_string(info.pid) +
                           ",\n    \"port\": " + std::to_string(info.port) + ",\n    \"reachable\": true,\n    \"started\": " +
                           std::to_string(info.started) + "\n  }\n]\n");
    // The exact comparison already leaves no room for the token. This check names the rule itself
    // and still holds if the text above is loosened.
    EXPECT_EQ(run.out.find(info.token), std::string::npos);
}

TEST(WorkflowsTest, RemoteCommandsGoToTheSelectedInstance) {
    TempRegistry registry;
    {
        const Invocation run = invoke({"edit.history", "--instance"});
        EXPECT_EQ(run.status, 1);
        // Only the start of the message is compared, since what follows names a registry that
        // changes with each run.
        EXPECT_EQ(run.err.rfind("Error: no Zandrel - Vocrest instance is running (registry ", 0), 0u) << run.err;
    }
    OwnerProcess first;
    ASSERT_TRUE(first.serving());
    // With one instance running, a bare `--instance`, the word `any` and the instance's pid all
    // select it. A failure over there comes back as it does for a local run, with status 1, no
    // output and the text after `Error: `. The command's name is left for the instance to judge,
    // while `--args` is parsed here.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"instance alone", {"edit.history", "--instance"}, 0, "[]\n", ""},
        {"by pid", {"edit.history", "--instance", std::to_string(first.info().pid)}, 0, "[]\n", ""},
        {"the instance's own failure", {"edit.undo", "--instance", "any"}, 1, "", "Error: nothing to undo\n"},
        {"unknown names fail there", {"nosuch.command", "--instance", "any"}, 1, "", "Error: unknown command nosuch.command\n"},
        {"args are checked here", {"edit.history", "--instance", "any", "--args", "{x"}, 1, "",
         "Error: --args is not JSON\n\nCaused by:\n    key must be a string at line 1 column 2\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Invocation run = invoke(row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
    }
    // Project and save are not passed on: the instance holds its own project, and nothing is
    // opened here.
    {
        const Invocation run = invoke({"transport.locate", "--instance", "any", "--project", "/nonexistent/p", "--position", "4"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "{\n  \"position\": 4\n}\n");
    }
    // The bare `--instance` that worked above now has two candidates, because the first helper
    // lives until the end of the test. The run must fail instead of choosing one of them.
    OwnerProcess second;
    ASSERT_TRUE(second.serving());
    const Invocation run = invoke({"edit.history", "--instance"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("instances are running"), std::string::npos) << run.err;
}

}  // namespace

namespace {

TEST(WorkflowsTest, ApplyHandsTheMacroItsOptionsUnderTheirMemberNames) {
    // `-3` begins with a dash but is taken as the value of `--drift`, not as an option. `--save`
    // is followed by an option, so it becomes true.
    zandrel_vocrest::Opts opts = zandrel_vocrest::parse_args(std::vector<std::string>{
        "--intensity", "80", "--drift", "-3", "--raise", "10", "--lower", "5", "--save", "--seed", "4"});
    // Four options change their names on the way: `--drift` becomes drift_pct and `--raise`
    // becomes raise_quiet_pct, for example, while save and seed keep theirs. Values stay numbers
    // and are not turned into text, and members are written in alphabetical order, not as typed.
    EXPECT_EQ(zandrel_vocrest_json::write(zandrel_vocrest::macro_arguments(opts)),
              R"({"drift_pct":-3,"intensity_pct":80,"lower_loud_pct":5,"raise_quiet_pct":10,"save":true,"seed":4})");
    // Each option is removed as it is taken, so a name the macro does not know would still be in
    // the list here.
    EXPECT_TRUE(opts.options.empty());
}

}  // namespace
