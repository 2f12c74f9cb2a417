/*
 * Runs export commands with hand-written JSON arguments and compares whole result strings, so the
 * accepted forms and the exact wording of refusals are both pinned. Calls go through the fixture's
 * `run`, which gives compact JSON on success and "error: " plus the error text on failure. The
 * last test executes no command; it reads the schemas from the registry and the list of specs. The
 * sessions hold no tracks, hence the expected counts of 0.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "export_fixture.h"
#include "zandrel_vocrest_commands/cmd_export.h"

namespace {

using namespace export_fixture;
namespace fs = std::filesystem;

class ExportArgsTest : public ExportTest {};

TEST_F(ExportArgsTest, ReadingFailuresNameTheCommandAndTheReaderMessage) {
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        // The text after "error: invalid arguments: ", which the rows share. In the last row both
        // members have a wrong type, and `end` is reported although `out` is written first.
        const char* expected;
    } cases[] = {
        {"missing out", "export.midi", "{}", "export.midi: missing field `out`"},
        {"null has no out", "render", "null", "render: missing field `out`"},
        {"bare number", "render", "5", "render: invalid type: integer `5`, expected struct Render"},
        {"empty array", "export.notes", "[]", "export.notes: invalid length 0, expected struct OutPath with 1 element"},
        {"too many elements", "export.curves", R"(["a", "b"])",
         "export.curves: invalid length 2, expected fewer elements in array"},
        {"number for a boolean", "export.audio", R"({"out": "x", "per_track": 1})",
         "export.audio: invalid type: integer `1`, expected a boolean"},
        {"null for a boolean", "export.audio", R"({"out": "x", "include_tails": null})",
         "export.audio: invalid type: null, expected a boolean"},
        {"negative rate", "export.audio", R"({"out": "x", "sample_rate": -1})",
         "export.audio: invalid value: integer `-1`, expected u32"},
        {"float for an integer", "render", R"({"out": "x", "start": 1.5})",
         "render: invalid type: floating point `1.5`, expected i64"},
        {"smallest key reported first", "render", R"({"out": 1, "end": "y"})",
         "render: invalid type: string \"y\", expected i64"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(session, row.command, row.args), std::string("error: invalid arguments: ") + row.expected);
    }
}

TEST_F(ExportArgsTest, PositionalFormAndRefusedMembers) {
    std::string quoted;
    zandrel_vocrest_json::append_quoted(quoted, path("a.mid"));
    // The expected text holds the path unescaped, so the comparison works only while the scratch
    // path needs no JSON escaping.
    EXPECT_EQ(run(session, "export.midi", "[" + quoted + "]"), R"({"notes":0,"out":")" + path("a.mid") + R"("})");
    EXPECT_TRUE(fs::exists(path("a.mid")));
    // In byte order `OUT` sorts before `format`, and it is the member the error names although it
    // is written second.
    EXPECT_EQ(run(session, "export.tempo_map", out("b.mid", R"("format": 16, "OUT": "elsewhere")")),
              "error: invalid arguments: export.tempo_map: unknown field `OUT`, did you mean `out`?");
    EXPECT_FALSE(fs::exists(path("b.mid")));
    EXPECT_EQ(run(session, "export.tempo_map", out("b.mid", "")), R"({"out":")" + path("b.mid") + R"("})");
    // Positional render: out, format, start, end.
    std::string wav;
    zandrel_vocrest_json::append_quoted(wav, path("p.wav"));
    // Start and end are both given as 0, an empty range: 0 frames, unlike omitted ends, which
    // render the whole document.
    const auto answer = json(run(session, "render", "[" + wav + ", \"16\", 0, 0]"));
    EXPECT_EQ(text(answer["frames"]), "0");
}

TEST_F(ExportArgsTest, SchemasCarryTheDescriptionsAndNullDefaults) {
    const auto schema = [](const char* command) { return registry::find(command)->schema(); };
    const auto audio = schema("export.audio");
    EXPECT_EQ(text(audio["title"]), R"("ExportAudio")");
    EXPECT_EQ(text(audio["required"]), R"(["out"])");
    EXPECT_EQ(text(audio["properties"]["out"]["description"]), R"("Output file (stereo mix) or folder (per track).")");
    EXPECT_EQ(text(audio["properties"]["range"]["description"]), R"("\"entire\" (default), \"cycle\", \"track:<id>\".")");
    // A null default marks a member that may be left open. `include_tails` defaults to true
    // instead, in line with the refusal of null for it above.
    EXPECT_EQ(text(audio["properties"]["sample_rate"]["default"]), "null");
    EXPECT_EQ(text(audio["properties"]["include_tails"]["default"]), "true");
    const auto render = schema("render");
    EXPECT_EQ(text(render["properties"]["start"]["description"]),
              R"("Range in project samples; omitted renders the whole document.")");
    EXPECT_EQ(text(render["properties"]["format"]["type"]), R"(["string","null"])");
    EXPECT_EQ(text(schema("export.lead_sheet")["title"]), R"("OutPath")");

    std::vector<std::string_view> names;
    for (const auto& spec : cmd_export::specs()) {
        names.push_back(spec.name);
        EXPECT_FALSE(spec.undoable()) << spec.name;
    }
    // Sorting keeps the order of the specs out of the comparison; the set of names must still
    // match exactly, so adding a command means extending this list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string_view>{"export.audio", "export.curves", "export.lead_sheet", "export.midi",
                                                    "export.notes", "export.tempo_map", "render"}));
}

}  // namespace
