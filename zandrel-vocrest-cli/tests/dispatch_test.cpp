/*
 * Command lines go through the fixture's `invoke`, and the tests compare the exit status and the
 * two captured texts with what is expected. Literal strings pin the wording, while `usage_text`,
 * `help_text` and the registry's table supply the longer texts, so those comparisons check which
 * text is chosen and how it is laid out. Help, version and listings must exit 0 with their text on
 * the output side; refused lines must exit 1 with their text on the error side. The tests share no
 * state except the constant `usage`.
 */
#include <gtest/gtest.h>

#include "cli_fixtures.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_nn/beat_this.h"

#include <filesystem>

namespace {

using namespace cli_fixtures;
namespace registry = zandrel_vocrest_commands::registry;

// Held as a std::string so that the expected errors can be built with `+`. An unknown word without
// a dot in the action's place, or no action at all, prints this text before its "Error:" line.
const std::string usage(zandrel_vocrest::usage_text());

TEST(DispatchTest, UsageVersionAndBeatModel) {
    // The name serves the failure trace alone; both texts are compared in full, so a stray line on
    // either side fails the row.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {"help", {"help"}, zandrel_vocrest::help_text(), ""},
        {"--help alone", {"--help"}, zandrel_vocrest::help_text(), ""},
        {"-h after options", {"--project", "p", "-h"}, zandrel_vocrest::help_text(), ""},
        {"an action's --help", {"detect", "a.wav", "--help"},
         "Usage: zandrel-vocrest detect <audio> [--algorithm A] [--project P] [--export-curves F] [--export-notes F]\n\n"
         "Detects the notes of an audio file into a new project beside it (or --project).\n",
         ""},
        {"help of an action", {"help", "render"},
         "Usage: zandrel-vocrest render --project P --out OUT\n\nRenders the project's edited audio to a WAV or AIFF file.\n", ""},
        {"--help before the action", {"--help", "schema"},
         "Usage: zandrel-vocrest schema <command>\n\nPrints one command's JSON Schema: the arguments --args takes.\n", ""},
        {"--version", {"--version"}, "zandrel-vocrest 0.6.3 (2026-12-11)\n", ""},
        {"-V", {"-V"}, "zandrel-vocrest 0.6.3 (2026-12-11)\n", ""},
        {"version", {"version"}, "zandrel-vocrest 0.6.3 (2026-12-11)\n", ""},
        // This build holds no network of its own: the file beside the program, or none.
        {"beat-model", {"beat-model"},
         "beat_this: " +
             (std::filesystem::is_regular_file(zandrel_vocrest_nn::beat_this::default_model_path())
                  ? zandrel_vocrest_nn::beat_this::default_model_path().string()
                  : std::string("none")) +
             "\n",
         ""},
    };
    // The checks in the loop are EXPECTs, so one failing row does not hide the ones after it.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Invocation run = invoke(row.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
    }
}

TEST(DispatchTest, HelpOfACommandNamesItsFormsAndItsSchema) {
    const Invocation run = invoke({"note.set_pitch", "--project", "p", "-h"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The description is taken from the registry, so rewording it there needs no change here. The
    // null check must be fatal because `spec->doc` is read next.
    const auto* spec = registry::find("note.set_pitch");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(run.out, "Usage: zandrel-vocrest note.set_pitch [--args JSON] [--project P] [--save]\n"
                       "  zandrel-vocrest note.set_pitch --instance <pid|port|kind|any> [--args JSON]\n\n" +
                           std::string(spec->doc) + "\n\nIts arguments: zandrel-vocrest schema note.set_pitch\n");
    // A word that names nothing is refused as any unknown word is.
    const Invocation unknown = invoke({"frob", "--help"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, usage + "Error: unknown command frob\n");
    // Help starts with the usage text's forms as "Usage:" and "or:" lines, as man pages read them.
    const std::string help = zandrel_vocrest::help_text();
    // `rfind` with position 0 can match at the very start or not at all, which makes it a prefix
    // test: 0 when the help begins with these lines, npos otherwise.
    EXPECT_EQ(help.rfind("Usage: zandrel-vocrest <family.command> [--args JSON] [--project P] [--save]\n"
                         "   or: zandrel-vocrest batch <recipe.json> [--project P] [--save]\n", 0), 0u) << help;
    // An instance is named by its kind too, which the man page's synopsis shows.
    EXPECT_NE(help.find("\n   or: zandrel-vocrest <family.command> --instance <pid|port|kind|any> [--args JSON]\n\n"),
              std::string::npos);
}

// A macro's help names its own options as typed, with their ranges and which must be given.
TEST(DispatchTest, TheHelpOfAMacroListsItsOwnOptions) {
    // Both ways of asking must reach the same help: the option after the macro's name, and the
    // word `help` before the action.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"apply", "correct-pitch", "--help"},
                                                 std::vector<std::string>{"help", "apply", "correct-pitch"}}) {
        SCOPED_TRACE(args.front());
        const Invocation run = invoke(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // An option that must be given stands bare in the usage line and an optional one stands in
        // brackets, as `--intensity V` and `[--drift V]` show.
        EXPECT_EQ(run.out.rfind("Usage: zandrel-vocrest apply correct-pitch --project P --intensity V [--drift V]", 0), 0u)
            << run.out;
        EXPECT_NE(run.out.find("--intensity V "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("  --intensity V          (required) Pitch Center correction"), std::string::npos) << run.out;
        // The option has one spelling in the help. The searches above need a space after
        // `--intensity`, so they would not notice the longer name beside it.
        EXPECT_EQ(run.out.find("--intensity-pct"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--include-manual "), std::string::npos) << run.out;
    }
    // Each macro its own: level's percentages, random's kind and amount.
    EXPECT_NE(invoke({"apply", "level", "--help"}).out.find("--raise V"), std::string::npos);
    // Options belong to one macro: `--intensity` from correct-pitch must not appear in the help of
    // level.
    EXPECT_EQ(invoke({"apply", "level", "--help"}).out.find("--intensity"), std::string::npos);
    // Asking for help does not excuse a misspelt macro: the run fails with a suggestion, and no
    // usage text comes before the error.
    const Invocation unknown = invoke({"apply", "correct-pich", "--help"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "Error: unknown macro correct-pich, did you mean correct-pitch?\n");
}

TEST(DispatchTest, UsageTextListsNineForms) {
    // The text up to the first line end is the first form, without the newline itself.
    EXPECT_EQ(usage.substr(0, usage.find('\n')), "zandrel-vocrest <family.command> [--args JSON] [--project P] [--save]");
    // This counts line ends, so a form that is added, dropped or wrapped onto a second line
    // changes the number and fails here.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 9);
    EXPECT_NE(usage.find("\n  zandrel-vocrest <family.command> --instance <pid|port|any> [--args JSON]\n"),
              std::string::npos);
}

// Whether the usage comes first depends on where the line fails. An unknown undotted word or a
// missing action gets it; a dotted name does not, nor does an error found once `help`, `version`
// or `schema` has been recognised.
TEST(DispatchTest, UnknownWordsAndSchemaErrors) {
    // There is no field for the output because a refused line must print nothing there, whatever
    // the row.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"an unknown word gets the usage first", {"frob"}, usage + "Error: unknown command frob\n"},
        {"a misspelt action", {"detct"}, usage + "Error: unknown command detct, did you mean detect?\n"},
        {"a misspelt command", {"note.set_pich"}, "Error: unknown command note.set_pich, did you mean note.set_pitch?\n"},
        // As other tools do, a line without an action fails after the usage.
        {"no arguments", {}, usage + "Error: no action given\n"},
        {"--version after an option is an option", {"--project", "p", "--version"}, usage + "Error: no action given\n"},
        // What follows the version is refused, as every action refuses what it does not read.
        {"--version with an unknown option", {"--version", "--bogus"}, "Error: --version: unknown option --bogus\n"},
        {"version with more", {"version", "file.open", "--x"}, "Error: version: unknown option --x; unexpected word file.open\n"},
        {"help with an unknown option", {"help", "--bogus"}, "Error: help: unknown option --bogus\n"},
        {"--help with an unknown option", {"--help", "--bogus"}, "Error: help: unknown option --bogus\n"},
        {"words are case-sensitive", {"Help"}, usage + "Error: unknown command Help, did you mean help?\n"},
        {"Commands is unknown", {"Commands"}, usage + "Error: unknown command Commands, did you mean commands?\n"},
        {"version later is a word", {"--project", "p", "version"}, usage + "Error: unknown command version\n"},
        {"the empty word", {""}, usage + "Error: unknown command \n"},
        {"a dotted unknown command has no usage", {"nosuch.command"}, "Error: unknown command nosuch.command\n"},
        {"schema alone", {"schema"}, "Error: usage: zandrel-vocrest schema <command>\n"},
        {"schema of a tool name", {"schema", "file_open"}, "Error: unknown command file_open\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Invocation run = invoke(row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
    }
}

TEST(DispatchTest, SchemaPrintsTheCommandSchemaPretty) {
    const Invocation run = invoke({"schema", "file.open"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Both sides come from the same schema, so this shows that the action prints the right
    // command's schema and ends it with one newline.
    EXPECT_EQ(run.out, zandrel_vocrest_json::write(registry::find("file.open")->schema(),
                                                   zandrel_vocrest_json::Style::pretty) + "\n");
    // Four characters are enough to prove the layout: a brace, a line end and an indent of two
    // spaces. The comparison above would still hold if the pretty style itself stopped breaking
    // lines.
    EXPECT_EQ(run.out.substr(0, 4), "{\n  ");
}

TEST(DispatchTest, CommandsListsTheTableWithNamesPaddedToForty) {
    const Invocation run = invoke({"commands"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    std::string line;
    std::size_t index = 0;
    const auto& table = registry::registry();
    while (std::getline(lines, line)) {
        // Fatal, because a surplus line would otherwise index past the end of the table.
        ASSERT_LT(index, table.size());
        const auto& spec = table[index++];
        std::string expected(spec.name);
        // The maximum keeps `resize` from cutting a long name. "file.open" has 9 characters and
        // gains 31 spaces, while a name of 45 stays as it is; one more space then separates the
        // name from the description.
        expected.resize(std::max<std::size_t>(40, expected.size()), ' ');
        EXPECT_EQ(line, expected + " " + std::string(spec.doc));
    }
    // The loop catches surplus lines and this catches missing ones.
    EXPECT_EQ(index, table.size());
    // `getline` accepts a last line with or without its newline, so the final one is checked
    // apart.
    EXPECT_EQ(run.out.back(), '\n');
}

TEST(DispatchTest, CommandsAsJsonListEveryNameWithItsDescription) {
    const Invocation run = invoke({"commands", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto parsed = zandrel_vocrest_json::parse(run.out);
    ASSERT_TRUE(parsed) << run.out.substr(0, 200);
    ASSERT_TRUE(parsed->is_array());
    const auto& table = registry::registry();
    // Equal sizes must hold before the loop, which uses one index for both. Matching by index also
    // fixes the order of the JSON rows to that of the table.
    ASSERT_EQ(parsed->as_array().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const zandrel_vocrest_json::Value& row = parsed->as_array()[i];
        EXPECT_EQ(row.find("name")->as_string(), table[i].name);
        EXPECT_EQ(row.find("description")->as_string(), table[i].doc);
    }
}

TEST(DispatchTest, DottedWordsRunTheirCommand) {
    const Invocation run = invoke({"transport.locate", "--position", "480"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The position is typed as text and comes back as a JSON number, without quotes. No project is
    // named, so the command has to run without one.
    EXPECT_EQ(run.out, "{\n  \"position\": 480\n}\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
