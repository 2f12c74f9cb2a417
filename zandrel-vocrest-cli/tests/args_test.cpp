/*
 * Checks three steps of the command line against literal expectations: splitting arguments into
 * words, options and settings files, adding the environment's settings file to that list, and
 * rendering an error with its causes. Two of the tests are tables whose rows each carry a name, an
 * input and the exact expected result. Parsed options are compared as one flat string, so a change
 * in value type, order or spacing shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_testing/env_guard.h"
#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_json/writer.h"

namespace {

using namespace zandrel_vocrest;
using zandrel_vocrest_testing::EnvGuard;

// Writing values as JSON keeps types apart: the number 2 gives `a_b=2`, while text gives `x="-"`.
// Each pair ends in a space, so expected strings do too, and no options gives an empty string.
std::string options_text(const Opts& opts) {
    std::string text;
    for (const auto& [name, value] : opts.options) text += name + "=" + zandrel_vocrest_json::write(value) + " ";
    return text;
}

// A following argument becomes the option's value unless it starts with a double dash; after an
// equals sign even `--y` is accepted. With `--a-b 1 --a_b 2`, both names become `a_b`, so only 2
// remains.
TEST(ArgsTest, OptionsWordsAndValues) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> words;
        std::string options;
    } cases[] = {
        {"dashes become underscores", {"detect", "a.wav", "--export-curves", "c.json"}, {"detect", "a.wav"},
         "export_curves=\"c.json\" "},
        {"a negative number is a value", {"apply", "--drift", "-3"}, {"apply"}, "drift=-3 "},
        {"an option is no value", {"x.y", "--args", "--project", "p"}, {"x.y"}, "args=true project=\"p\" "},
        {"json text becomes its value", {"x.y", "--args", " {\"b\": [1, 2]} "}, {"x.y"}, "args={\"b\":[1,2]} "},
        {"null is json", {"--project", "null"}, {}, "project=null "},
        {"text that is no json stays text", {"--out", "{oops", "w"}, {"w"}, "out=\"{oops\" "},
        {"empty text is a value", {"--name", ""}, {}, "name=\"\" "},
        {"a single dash and -V are words", {"-", "-V", "--x", "-"}, {"-", "-V"}, "x=\"-\" "},
        {"the bare double dash is the empty name", {"--", "w"}, {}, "=\"w\" "},
        {"last flag is true", {"w", "--save"}, {"w"}, "save=true "},
        {"later replaces earlier", {"--a-b", "1", "--a_b", "2"}, {}, "a_b=2 "},
        {"a flag swallows the next word", {"--save", "edit.undo"}, {}, "save=\"edit.undo\" "},
        {"equals carries the value", {"render", "--out=x.wav", "--args={\"a\": 1}", "--project=", "w"}, {"render", "w"},
         "args={\"a\":1} out=\"x.wav\" project=\"\" "},
        {"only the first equals splits", {"--out=a=b.wav", "--save", "--x=--y"}, {}, "out=\"a=b.wav\" save=true x=\"--y\" "},
        {"-h is --help", {"detect", "-h", "a.wav"}, {"detect"}, "help=\"a.wav\" "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Opts opts = parse_args(row.args);
        EXPECT_EQ(opts.words, row.words);
        EXPECT_EQ(options_text(opts), row.options);
        // No row passes `--settings`, so nothing may land here.
        EXPECT_TRUE(opts.settings_files.empty());
    }
}

TEST(ArgsTest, SettingsFilesKeepTheirOrderAndTheEnvironmentComesLast) {
    // The last `--settings` has no value and must leave neither a file nor a `true` option.
    const Opts opts = parse_args(std::vector<std::string>{"--settings", "a", "w", "--settings=b", "--settings"});
    EXPECT_EQ(opts.words, std::vector<std::string>{"w"});
    EXPECT_TRUE(opts.options.empty());
    // The extra parentheses stop the macro from splitting the braced list at its comma.
    EXPECT_EQ(opts.settings_files, (std::vector<std::string>{"a", "b"}));
    {
        EnvGuard env("ZANDREL_VOCREST_SETTINGS", "c");
        EXPECT_EQ(settings_files_with_environment(opts.settings_files), (std::vector<std::string>{"a", "b", "c"}));
    }
    // An empty variable and an absent value must both add no entry, not an empty path.
    for (std::optional<std::string> value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        EnvGuard env("ZANDREL_VOCREST_SETTINGS", value);
        EXPECT_EQ(settings_files_with_environment(opts.settings_files), (std::vector<std::string>{"a", "b"}));
    }
}

// A lone cause is indented by four spaces without a number. Several count from 0, and continuation
// lines take seven spaces, four plus the width of `1: `, to line up with the text.
TEST(ArgsTest, ErrorTextWithItsCauses) {
    struct Case {
        const char* name;
        Error error;
        const char* text;
    } cases[] = {
        {"no cause", Error("unknown command frob"), "Error: unknown command frob\n"},
        {"one cause", Error("--args is not JSON", {"expected value at line 1 column 1"}),
         "Error: --args is not JSON\n\nCaused by:\n    expected value at line 1 column 1\n"},
        {"one cause over two lines", Error("m", {"first\nsecond"}), "Error: m\n\nCaused by:\n    first\n    second\n"},
        {"several causes are numbered", Error("m", {"a", "b\nc"}),
         "Error: m\n\nCaused by:\n    0: a\n    1: b\n       c\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_text(row.error), row.text);
    }
}

}  // namespace
