// Messages, tools and the line loop of the MCP server.
#include "zandrel_vocrest_mcp/server.h"

#include <utility>

#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/version.h"

namespace zandrel_vocrest_mcp {

namespace registry = zandrel_vocrest_commands::registry;
namespace instance = zandrel_vocrest_commands::instance;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

constexpr std::uint32_t session_sample_rate = 48000;
constexpr int parse_error_code = -32700;
constexpr int method_not_found_code = -32601;

struct Alias {
    std::string_view tool;
    std::string_view command;
    std::string_view description;
};
constexpr Alias aliases[] = {
    {"read_notes", "edit.read_notes", "Read the note model (all notes, or a selector) as JSON."},
    {"read_analysis", "edit.read_analysis", "Read a source's analysis summary."},
    {"render", "render", "Render the document to a file and return its SHA 256."},
};

Executor local_executor(zandrel_vocrest_commands::Session& session) {
    return [&session](const std::string& command, Value args) -> Result<Value> {
        auto result = registry::execute(session, command, std::move(args));
        if (!result) return fail(result.error().to_error());
        return std::move(result).value();
    };
}

Executor instance_executor(std::string selector, instance::Timeouts timeouts) {
    return [selector = std::move(selector), timeouts](const std::string& command, Value args) -> Result<Value> {
        auto target = instance::find(selector);
        if (!target) return fail(std::move(target).error());
        return instance::send(*target, command, std::move(args), timeouts);
    };
}

Value tool_record(std::string_view name, std::string_view description, Value schema) {
    return Value::object({{"description", Value(description)},
                          {"inputSchema", schema_object(std::move(schema))},
                          {"name", Value(name)}});
}

Value text_content(std::string text) {
    return Value::array({Value::object({{"text", Value(std::move(text))}, {"type", Value("text")}})});
}

Value call_tool(Context& context, const Value& request) {
    const Value* params = request.is_object() ? request.find("params") : nullptr;
    const Value* name_value = params != nullptr && params->is_object() ? params->find("name") : nullptr;
    const std::string name = name_value != nullptr && name_value->is_string() ? name_value->as_string() : "";
    const Value* given = params != nullptr && params->is_object() ? params->find("arguments") : nullptr;
    Value arguments = given != nullptr ? *given : Value::object();

    auto failure = [](std::string text) {
        return Value::object({{"content", text_content(std::move(text))}, {"isError", Value(true)}});
    };
    const std::optional<std::string> command = command_for(name);
    if (!command) return failure("unknown tool " + name);
    auto result = context.execute(*command, std::move(arguments));
    if (!result) return failure(failure_text(result.error()));
    Value structured = result->is_object() ? *result : Value::object({{"result", *result}});
    return Value::object({{"content", text_content(json::write(*result, json::Style::pretty))},
                          {"isError", Value(false)},
                          {"structuredContent", std::move(structured)}});
}

Value error_object(int code, std::string message) {
    return Value::object({{"code", Value(code)}, {"message", Value(std::move(message))}});
}

Value error_reply(Value id, int code, std::string message) {
    return Value::object({{"error", error_object(code, std::move(message))}, {"id", std::move(id)}, {"jsonrpc", Value("2.0")}});
}

// Unicode white space (the White_Space property) that may end a line: its length in bytes at
// the start or the end of `text`, or 0.
std::size_t space_at_start(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte == ' ' || (byte >= 0x09 && byte <= 0x0d)) return 1;
    if (text.size() >= 2 && byte == 0xc2) {
        const auto next = static_cast<unsigned char>(text[1]);
        if (next == 0x85 || next == 0xa0) return 2;
    }
    if (text.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(text[1]);
        const auto b2 = static_cast<unsigned char>(text[2]);
        if (byte == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;   // U+1680
        if (byte == 0xe2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf))
            return 3;                                              // U+2000..200A, U+2028, U+2029, U+202F
        if (byte == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;    // U+205F
        if (byte == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;    // U+3000
    }
    return 0;
}

std::size_t space_at_end(std::string_view text) {
    for (std::size_t length : {std::size_t{3}, std::size_t{2}, std::size_t{1}})
        if (text.size() >= length && space_at_start(text.substr(text.size() - length)) == length) return length;
    return 0;
}

void write_line(std::ostream& out, const std::string& line) {
    out << line << '\n';
    out.flush();
    if (!out) out.clear();   // a closed client shows up only as failed writes
}

}  // namespace

Context::Context(std::optional<std::string> instance_selector)
    : instance(std::move(instance_selector)), session(zandrel_vocrest_commands::Session::make(session_sample_rate)) {
    execute = instance ? instance_executor(*instance, timeouts) : local_executor(session);
}

std::string failure_text(const zandrel_vocrest_math::Error& error) {
    std::string text = error.message;
    for (const std::string& cause : error.causes) text += "\nCaused by: " + cause;
    return text;
}

std::string tool_name(std::string_view command) {
    std::string name(command);
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
}

std::optional<std::string> command_for(std::string_view tool) {
    for (const Alias& alias : aliases)
        if (alias.tool == tool) return std::string(alias.command);
    for (const auto& spec : registry::registry())
        if (tool_name(spec.name) == tool) return std::string(spec.name);
    return std::nullopt;
}

Value schema_object(Value schema) {
    if (schema.is_null()) return Value::object({{"type", Value("object")}});
    if (auto* members = schema.if_object()) {
        const Value* type = members->find("type");
        if (type == nullptr || !type->is_string() || type->as_string() != "object")
            members->insert_or_assign("type", Value("object"));
        // MCP clients read every property's schema as an object: a property that takes any value
        // (the schema true) is written as {} and one that takes none (false) as {"not": {}},
        // which mean the same.
        if (auto* properties = members->find("properties"); properties != nullptr && properties->is_object())
            for (auto& property : properties->as_object())
                if (property.value.is_bool())
                    property.value = property.value.as_bool() ? Value::object() : Value::object({{"not", Value::object()}});
        return schema;
    }
    // A schema that is no object (true, false) keeps nothing but the object type.
    return Value::object({{"type", Value("object")}});
}

Value tools_list() {
    Value tools = Value::array();
    for (const auto& spec : registry::registry())
        tools.push_back(tool_record(tool_name(spec.name), spec.doc, spec.schema()));
    for (const Alias& alias : aliases) {
        if (alias.tool == tool_name(alias.command)) continue;
        const auto* spec = registry::find(alias.command);
        tools.push_back(tool_record(alias.tool, alias.description, spec != nullptr ? spec->schema() : Value()));
    }
    return Value::object({{"tools", std::move(tools)}});
}

std::optional<Value> handle_with(Context& context, const Value& request) {
    std::optional<Value> id;
    std::string method;
    if (const auto* object = request.if_object()) {
        if (const Value* given = object->find("id")) id = *given;
        if (const Value* given = object->find("method"); given != nullptr && given->is_string()) method = given->as_string();
    }

    std::optional<Value> result;
    std::optional<Value> error;
    if (method == "ping") {
        result = Value::object();
    } else if (method == "initialize") {
        result = Value::object(
            {{"capabilities", Value::object({{"tools", Value::object({{"listChanged", Value(false)}})}})},
             {"protocolVersion", Value(protocol_version)},
             {"serverInfo", Value::object({{"name", Value("zandrel-vocrest")},
                                           {"version", Value(zandrel_vocrest_math::version::number)}})}});
    } else if (method == "tools/list") {
        result = tools_list();
    } else if (method == "tools/call") {
        result = call_tool(context, request);
    } else if (method.starts_with("notifications/")) {
        return std::nullopt;
    } else {
        error = error_object(method_not_found_code, "method not found: " + method);
    }
    if (!id) return std::nullopt;
    if (error) return Value::object({{"error", std::move(*error)}, {"id", std::move(*id)}, {"jsonrpc", Value("2.0")}});
    return Value::object({{"id", std::move(*id)}, {"jsonrpc", Value("2.0")}, {"result", std::move(*result)}});
}

std::string_view trim_unicode(std::string_view text) {
    while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::string> reply_to_line(Context& context, std::string_view line) {
    const std::string_view message = trim_unicode(line);
    if (message.empty()) return std::nullopt;
    auto request = json::parse(message);
    if (!request) return json::write(error_reply(Value(), parse_error_code, request.error().message));
    auto reply = handle_with(context, *request);
    if (!reply) return std::nullopt;
    return json::write(*reply);
}

void serve(Context& context, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!zandrel_vocrest_math::text::is_utf8(line)) return;
        if (auto reply = reply_to_line(context, line)) write_line(out, *reply);
        if (in.eof()) return;
    }
}

int run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
    std::optional<std::string> project;
    std::optional<std::string> selector;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--project" && !project && i + 1 < args.size()) {
            project = args[i + 1];
        } else if (args[i] == "--instance" && !selector) {
            selector = i + 1 < args.size() ? args[i + 1] : std::string();
        }
    }
    Context context(selector);
    if (project) {
        auto opened = registry::execute(context.session, "file.open", Value::object({{"path", Value(*project)}}));
        if (!opened) {
            err << "zandrel-vocrest-mcp: " << failure_text(opened.error().to_error()) << '\n';
            err.flush();
        }
    }
    serve(context, in, out);
    return 0;
}

}  // namespace zandrel_vocrest_mcp
