/*
 * Checks the server's message handling in-process: raw lines go into reply_to_line and the reply
 * text is compared whole or parsed for the members that matter, while tools_list, command_for and
 * schema_object are also called directly. An expected std::nullopt stands for silence, meaning
 * nothing is written back for that line. Calls made with one Context share its session, so undo
 * history and project path carry over from one statement to the next and their order matters. The
 * last test sends its calls to another process instead and checks that the local session stays as
 * it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "zandrel_vocrest_testing/instance_owner.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_mcp/server.h"

namespace {

using namespace zandrel_vocrest_mcp;
namespace registry = zandrel_vocrest_commands::registry;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_testing::OwnerProcess;
using zandrel_vocrest_testing::TempRegistry;

// The parse result is dereferenced unchecked, so the text must be valid JSON; it is meant for
// literals and for the server's own replies.
Value parsed(std::string_view text) { return *json::parse(text); }

// The -32600 reply with id null.
std::string invalid(std::string_view why, std::string_view id = "null") {
    // Both arguments are pasted in as raw JSON. Quotes inside `why` must arrive already escaped,
    // and `id` is a JSON token: 1 for a number, "x" with its quotes for a string. The members
    // stand in key order, as the writer puts them out.
    return R"({"error":{"code":-32600,"message":"invalid request: )" + std::string(why) + R"("},"id":)" + std::string(id) +
           R"(,"jsonrpc":"2.0"})";
}

// Comparing whole strings pins member order and error wording too, so a reworded message or a new
// version number has to be changed here as well. No row calls a tool, so the rows do not affect
// each other through the shared context.
TEST(HandlerTest, RepliesToLinesExactly) {
    // Some rows sit on a boundary. 127 nested brackets still parse and are then refused as a
    // batch, while the 128th hits the depth limit at column 128. In the two-object line the first
    // object takes 24 characters and a space follows, so the trailing text starts at column 26.
    // Both parse errors carry a null id, even with id 4 in the line, because an id is taken only
    // from a message that parsed.
    struct Case {
        const char* name;
        std::string line;
        // A method starting with "notifications/" returns before the id is looked at, so those
        // rows expect silence even with id 3. "notification" lacks that prefix and falls through
        // to the method-not-found error.
        std::optional<std::string> reply;
    } cases[] = {
        {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"ping without id", R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {"string id", R"({"jsonrpc":"2.0","id":"a\"b","method":"ping"})", R"({"id":"a\"b","jsonrpc":"2.0","result":{}})"},
        {"initialize whatever the version asked",
         R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
         R"("instructions":"No project is open: open one with file_open (an absolute path) or start the server )"
         R"(with --project. Until then relative file paths are refused.",)"
         R"("protocolVersion":"2025-06-18","serverInfo":{"name":"zandrel-vocrest","version":"0.6.3"}}})"},
        {"a notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"notifications with an id", R"({"jsonrpc":"2.0","id":3,"method":"notifications/cancelled"})", std::nullopt},
        {"the bare prefix", R"({"jsonrpc":"2.0","id":3,"method":"notifications/"})", std::nullopt},
        {"not quite a notification", R"({"jsonrpc":"2.0","id":7,"method":"notification"})",
         R"({"error":{"code":-32601,"message":"method not found: notification"},"id":7,"jsonrpc":"2.0"})"},
        {"no method", R"({"jsonrpc":"2.0","id":8})",
         R"({"error":{"code":-32601,"message":"method not found: "},"id":8,"jsonrpc":"2.0"})"},
        {"method not a string", R"({"jsonrpc":"2.0","id":8,"method":5})",
         R"({"error":{"code":-32601,"message":"method not found: "},"id":8,"jsonrpc":"2.0"})"},
        {"unknown method without id", R"({"jsonrpc":"2.0","method":"resources/list"})", std::nullopt},
        {"blank", "   \t ", std::nullopt},
        {"unicode spaces around", "\u3000\u00a0{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\u2029 ",
         R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        {"not json", "{", R"({"error":{"code":-32700,"message":"EOF while parsing an object at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
        {"not json with an id", R"({"id":4,"method":"ping"} {"id":5})",
         R"({"error":{"code":-32700,"message":"trailing characters at line 1 column 26"},"id":null,"jsonrpc":"2.0"})"},
        {"not utf-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"x\":\"Caf\xe9\"}",
         R"({"error":{"code":-32700,"message":"stream did not contain valid UTF-8"},"id":null,"jsonrpc":"2.0"})"},
        {"too deep", std::string(128, '[') + std::string(128, ']'),
         R"({"error":{"code":-32700,"message":"recursion limit exceeded at line 1 column 128"},"id":null,"jsonrpc":"2.0"})"},
        {"deep enough, but a batch", std::string(127, '[') + std::string(127, ']'), invalid(R"(batches are not supported)")},
    };
    // std::nullopt selects the local session. No project is set on it, which is what the
    // instructions text in the initialize row depends on.
    Context context(std::nullopt);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so silence and an empty reply would count as different.
        EXPECT_EQ(reply_to_line(context, row.line), row.reply);
    }
}

// The alias table has three rows, but tools_list skips an alias whose name equals its command's
// tool name. That drops "render", leaving read_notes and read_analysis after the registry's
// commands.
TEST(HandlerTest, ToolsListHasEveryCommandAndTwoAliases) {
    const Value list = tools_list();
    const auto& tools = list["tools"].as_array();
    const auto& table = registry::registry();
    // This has to be an ASSERT: the checks below index up to table.size() + 1 and would read past
    // the end of a shorter list.
    ASSERT_EQ(tools.size(), table.size() + 2);
    std::set<std::string> names;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Value& tool = tools[i];
        names.insert(tool["name"].as_string());
        EXPECT_EQ(tool["inputSchema"]["type"], Value("object")) << tool["name"].as_string();
        if (i < table.size()) {
            // Registry commands come first and in registry order, which is what lets one index
            // serve both lists.
            EXPECT_EQ(tool["name"].as_string(), tool_name(table[i].name));
            EXPECT_EQ(tool["description"].as_string(), table[i].doc);
        }
    }
    EXPECT_EQ(names.size(), tools.size());   // "render" once
    EXPECT_EQ(tools[table.size()]["name"], Value("read_notes"));
    EXPECT_EQ(tools[table.size()]["description"], Value("Read the note model (all notes, or a selector) as JSON."));
    // An alias has its own description but takes its schema from the command it stands for.
    EXPECT_EQ(tools[table.size()]["inputSchema"], schema_object(registry::find("edit.read_notes")->schema()));
    EXPECT_EQ(tools[table.size() + 1]["name"], Value("read_analysis"));
    EXPECT_TRUE(names.contains("note_set_pitch"));
    EXPECT_TRUE(names.contains("render"));
}

// The lookup converts each command name to its tool name and compares; it never turns underscores
// back into dots, since note_set_pitch could not tell which underscore was one. Converted names
// hold no dots, so the dotted command name finds nothing, and case must match.
TEST(HandlerTest, ToolNamesMapBackToCommands) {
    struct Case {
        const char* tool;
        std::optional<std::string> command;
    } cases[] = {
        {"note_set_pitch", "note.set_pitch"}, {"read_notes", "edit.read_notes"}, {"edit_read_notes", "edit.read_notes"},
        {"read_analysis", "edit.read_analysis"}, {"render", "render"},         {"note.set_pitch", std::nullopt},
        {"", std::nullopt},                     {"Note_set_pitch", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tool);
        EXPECT_EQ(command_for(row.tool), row.command);
    }
}

// Whatever the input schema is, the result must say "type":"object". A type given as a list, such
// as ["object","null"], is not the string "object" and is replaced; other members stay.
TEST(HandlerTest, SchemaObjectDeclaresAnObject) {
    struct Case {
        const char* name;
        const char* schema;
        // The writer sorts keys, so the expected text lists "properties" before "type" whatever
        // the order in the input.
        const char* object;
    } cases[] = {
        {"object kept", R"({"type":"object","properties":{}})", R"({"properties":{},"type":"object"})"},
        {"type replaced", R"({"type":"array","items":{}})", R"({"items":{},"type":"object"})"},
        {"type added", R"({"oneOf":[{"type":"object"}],"title":"T"})", R"({"oneOf":[{"type":"object"}],"title":"T","type":"object"})"},
        {"list of types", R"({"type":["object","null"]})", R"({"type":"object"})"},
        {"null", "null", R"({"type":"object"})"},
        {"boolean properties as objects", R"({"type":"object","properties":{"any":true,"none":false,"n":{"type":"number"}}})",
         R"({"properties":{"any":{},"n":{"type":"number"},"none":{"not":{}}},"type":"object"})"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(json::write(schema_object(parsed(row.schema))), row.object);
    }
}

// Batches and messages that are no JSON-RPC 2.0 request are refused; every valid id comes back
// with the digits it was sent with.
TEST(HandlerTest, RefusesBadEnvelopesAndEchoesIdsExactly) {
    // In the raw literal the backslashes stay in the text, giving the escaped quotes that the JSON
    // reply contains.
    const std::string no_version = invalid(R"(\"jsonrpc\" must be \"2.0\")");
    // The id in these replies is null because a value that is not a valid id is not echoed. A
    // wrong "jsonrpc" beside a valid id does echo it, as the rows with ids 1 and "x" show.
    const std::string bad_id = invalid(R"(\"id\" must be a string, an integer or null)");
    // Whether a large number may be an id depends on how it was written. 18446744073709551616 is
    // 2^64 and no longer fits 64 bits, but it is all digits, so it is accepted and its text copied
    // into the reply. 1e3 is a whole number, yet its "e" fails the digit test and it is refused.
    // With a repeated id, the parsed value and the copied text must both come from the last one.
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> reply;
    } cases[] = {
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", invalid("batches are not supported")},
        {"an empty batch", "[]", invalid("batches are not supported")},
        {"a bare number", "42", invalid("a message must be an object")},
        {"no jsonrpc", R"({"id":1,"method":"ping"})", invalid(R"(\"jsonrpc\" must be \"2.0\")", "1")},
        {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":"x","method":"ping"})", invalid(R"(\"jsonrpc\" must be \"2.0\")", "\"x\"")},
        {"jsonrpc a number", R"({"jsonrpc":2.0,"method":"ping"})", no_version},
        {"a notification without jsonrpc", R"({"method":"notifications/initialized"})", no_version},
        {"an object id", R"({"jsonrpc":"2.0","id":{"a":2},"method":"ping"})", bad_id},
        {"a list id", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", bad_id},
        {"a boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", bad_id},
        {"a fraction id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", bad_id},
        {"an exponent id", R"({"jsonrpc":"2.0","id":1e3,"method":"ping"})", bad_id},
        {"above 2^64", R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})",
         R"({"id":18446744073709551616,"jsonrpc":"2.0","result":{}})"},
        {"far above, with spaces", R"({"jsonrpc":"2.0","id":  123456789012345678901234567890 ,"method":"ping"})",
         R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":{}})"},
        {"below -2^63", R"({"jsonrpc":"2.0","id":-9223372036854775809,"method":"nope"})",
         R"({"error":{"code":-32601,"message":"method not found: nope"},"id":-9223372036854775809,"jsonrpc":"2.0"})"},
        {"the largest u64", R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
         R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
        {"a repeated id: the last", R"({"jsonrpc":"2.0","id":1,"id":99999999999999999999,"method":"ping"})",
         R"({"id":99999999999999999999,"jsonrpc":"2.0","result":{}})"},
        {"an id inside params is not the id", R"({"jsonrpc":"2.0","params":{"id":5},"id":6,"method":"ping"})",
         R"({"id":6,"jsonrpc":"2.0","result":{}})"},
    };
    Context context(std::nullopt);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reply_to_line(context, row.line), row.reply);
    }
}

// Goes through the whole path of a real line, from parsing to writing, rather than calling the
// tool directly. The arguments are pasted in as JSON text and the tool name is not escaped.
// Returns the reply's result, or a null value when the line got no answer.
Value call(Context& context, std::string_view tool, std::string_view arguments) {
    const std::string line = std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + std::string(tool) +
                             R"(","arguments":)" + std::string(arguments) + "}}";
    auto reply = reply_to_line(context, line);
    if (!reply) return Value();
    return parsed(*reply)["result"];
}

TEST(HandlerTest, ToolCallsAnswerInsideTheResult) {
    Context context(std::nullopt);
    // An object result appears twice: pretty-printed as text, and unchanged as structuredContent.
    EXPECT_EQ(json::write(call(context, "transport_locate", R"({"position":12})")),
              R"({"content":[{"text":"{\n  \"position\": 12\n}","type":"text"}],"isError":false,)"
              R"("structuredContent":{"position":12}})");
    // structuredContent has to be an object, so a list is wrapped under "result", while the text
    // shows the bare list.
    EXPECT_EQ(json::write(call(context, "edit_history", "{}")),
              R"({"content":[{"text":"[]","type":"text"}],"isError":false,"structuredContent":{"result":[]}})");
    // A command that fails is still a successful JSON-RPC reply: the failure is told by isError,
    // and structuredContent is left out.
    EXPECT_EQ(json::write(call(context, "edit_undo", "{}")),
              R"({"content":[{"text":"nothing to undo","type":"text"}],"isError":true})");

    // Arguments that do not fit the record: the registry's text, and no history step.
    const Value refused = call(context, "transport_set_cycle", R"({"start":"soon"})");
    EXPECT_EQ(refused["isError"], Value(true));
    // rfind with position 0 can match only at the start, so this is a prefix test; the detail
    // after the command name is left open.
    EXPECT_EQ(refused["content"].at(0)["text"].as_string().rfind("invalid arguments: transport.set_cycle: ", 0), 0u)
        << json::write(refused);
    EXPECT_TRUE(context.session.undo_stack.empty());

    // The session keeps its changes and history between calls.
    EXPECT_EQ(call(context, "transport_set_cycle", R"({"start":100,"end":200})")["isError"], Value(false));
    EXPECT_EQ(json::write(call(context, "edit_history", "{}")["structuredContent"]),
              R"({"result":["transport.set_cycle"]})");

    // A call without id runs, unanswered.
    EXPECT_EQ(reply_to_line(context, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"edit_undo"}})"), std::nullopt);
    EXPECT_TRUE(context.session.undo_stack.empty());
}

// A tool that does not exist is an error of the request (invalid params), not a failed call;
// a near name is offered.
TEST(HandlerTest, AnUnknownToolIsAnInvalidParamsError) {
    Context context(std::nullopt);
    // A dotted command name is no tool but lies close enough to one to be suggested, while
    // "frobnicate" has no near name and gets no hint. With params missing the name is empty, so
    // the message ends in a space.
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"note.set_pitch"}})",
         R"({"error":{"code":-32602,"message":"unknown tool note.set_pitch, did you mean note_set_pitch?"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"frobnicate"}})",
         R"({"error":{"code":-32602,"message":"unknown tool frobnicate"},"id":4,"jsonrpc":"2.0"})"},
        // No params at all: the empty tool name.
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"unknown tool "},"id":9,"jsonrpc":"2.0"})"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(reply_to_line(context, row.line), row.reply);
    }
    // Without an id nothing is answered, as for every notification.
    EXPECT_EQ(reply_to_line(context, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"nope"}})"), std::nullopt);
}

// With nothing open a render would write an empty file: render and export_audio are refused,
// saying what to open; other tools still run.
TEST(HandlerTest, RenderWithNoProjectOpenIsRefused) {
    Context context(std::nullopt);
    for (const char* tool : {"render", "export_audio"}) {
        SCOPED_TRACE(tool);
        // The output path is absolute so that the refusal cannot be the one about relative paths
        // without a project.
        const Value refused = call(context, tool, R"({"out":"/tmp/never-written.wav"})");
        EXPECT_EQ(refused["isError"], Value(true));
        const std::string text = refused["content"].at(0)["text"].as_string();
        EXPECT_NE(text.find("no project is open"), std::string::npos) << text;
    }
    // The refusal comes before the command is executed, so no file may have been created.
    EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.wav"));
    // A project path with nothing in it says so.
    context.session.project_path = "/tmp/empty.zandrel-vocrest";
    // Setting only the path changes which message is given: the document still has no sources, so
    // the render is refused, now for lack of audio.
    const Value empty = call(context, "render", R"({"out":"/tmp/never-written.wav"})");
    EXPECT_NE(empty["content"].at(0)["text"].as_string().find("holds no audio"), std::string::npos) << json::write(empty);
    EXPECT_EQ(call(context, "edit_history", "{}")["isError"], Value(false));
}

// A failure that came up from a lower layer keeps its causes in the tool result's text.
TEST(HandlerTest, AFailedCallShowsItsCausesBelowTheMessage) {
    Context context(std::nullopt);
    // Replacing the executor swaps out only the last step. The tool name is still looked up in the
    // registry first, so the call must name a real tool to get here.
    context.execute = [](const std::string&, Value) -> zandrel_vocrest_math::Result<Value> {
        return zandrel_vocrest_math::fail(zandrel_vocrest_math::Error("take.wav: io: unreadable", {"disk full", "write 3"}));
    };
    // Each cause goes on its own line after the message, in the order given; the line breaks
    // appear as \n in the JSON text.
    EXPECT_EQ(json::write(call(context, "edit_history", "{}")),
              R"({"content":[{"text":"take.wav: io: unreadable\nCaused by: disk full\nCaused by: write 3","type":"text"}],)"
              R"("isError":true})");
}

TEST(HandlerTest, InstanceModeRunsEachCallOnTheRunningInstance) {
    // Declared first so that it is destroyed last, after the context and the owner process.
    TempRegistry registry;
    // A selector that is present, unlike std::nullopt, switches to instance mode. The braces
    // matter: with parentheses this line would declare a function.
    Context context{std::string()};
    // The instance is looked up anew on each call, so this same context can fail now and succeed
    // once an owner is running.
    const Value missing = call(context, "edit_history", "{}");
    EXPECT_EQ(missing["isError"], Value(true));
    EXPECT_EQ(missing["content"].at(0)["text"].as_string().rfind("no Zandrel - Vocrest instance is running (registry ", 0), 0u)
        << json::write(missing);

    OwnerProcess owner;
    // The calls below need an instance that answers, so the test stops here if there is none.
    ASSERT_TRUE(owner.serving());
    EXPECT_EQ(json::write(call(context, "transport_set_cycle", R"({"start":5,"end":9})")["isError"]), "false");
    // This is a separate call from the one before, so finding the step in the history shows that
    // the change was kept by the running instance.
    EXPECT_EQ(json::write(call(context, "edit_history", "{}")["structuredContent"]), R"({"result":["transport.set_cycle"]})");
    // The server's own session is not touched.
    EXPECT_TRUE(context.session.undo_stack.empty());
}

}  // namespace
