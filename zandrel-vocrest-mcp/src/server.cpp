// Messages, tools and the line loop of the MCP server.
#include "zandrel_vocrest_mcp/server.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/file_lock.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_mcp {

namespace registry = zandrel_vocrest_commands::registry;
namespace instance = zandrel_vocrest_commands::instance;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

constexpr int parse_error_code = -32700;
constexpr int invalid_request_code = -32600;
constexpr int method_not_found_code = -32601;
constexpr int invalid_params_code = -32602;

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

// The arguments' file paths that are relative, made absolute against the folder of the
// session's project; without a project such a path is refused (the server's working folder is
// nobody's choice: a client never sees it). `path` is a file in every command but `settings.set`.
std::optional<std::string> resolve_relative_paths(const Context& context, const std::string& command, Value& arguments) {
    auto* members = arguments.if_object();
    if (members == nullptr || context.instance) return std::nullopt;
    for (const char* name : {"out", "path"}) {
        if (std::string_view(name) == "path" && command == "settings.set") continue;
        Value* given = members->find(name);
        if (given == nullptr || !given->is_string() || given->as_string().empty()) continue;
        const std::filesystem::path path(given->as_string());
        // A stream's name ("-") is no file in the project's folder: the writer refuses it, as
        // standard output carries the protocol.
        if (path.is_absolute() || zandrel_vocrest_model::atomic_write::stream_descriptor(path)) continue;
        if (!context.session.project_path)
            return given->as_string() + ": a relative path needs a project (relative paths resolve against the "
                                        "project's folder); give an absolute path";
        *given = Value((std::filesystem::path(*context.session.project_path).parent_path() / path).string());
    }
    return std::nullopt;
}

// The tool a `tools/call` names: the `name` member of its params, or the empty text.
std::string called_tool(const Value& request) {
    const Value* params = request.is_object() ? request.find("params") : nullptr;
    const Value* name_value = params != nullptr && params->is_object() ? params->find("name") : nullptr;
    return name_value != nullptr && name_value->is_string() ? name_value->as_string() : "";
}

// "unknown tool {name}", with the nearest tool name when one is near enough.
std::string unknown_tool_text(const std::string& name) {
    std::vector<std::string> names;
    for (const auto& spec : registry::registry()) names.push_back(tool_name(spec.name));
    for (const Alias& alias : aliases) names.emplace_back(alias.tool);
    const std::vector<std::string_view> views(names.begin(), names.end());
    const auto nearest = zandrel_vocrest_math::text::nearest_name(name, views);
    return "unknown tool " + name + (nearest ? ", did you mean " + std::string(*nearest) + "?" : std::string());
}

// A render of a session that holds no audio would write an empty file and call it a render: it
// is refused, saying what to open.
std::optional<std::string> nothing_to_render(const Context& context, const std::string& command) {
    if (context.instance || (command != "render" && command != "export.audio")) return std::nullopt;
    if (!context.session.document.sources.empty()) return std::nullopt;
    if (!context.session.project_path)
        return command + ": no project is open; open one with file_open or start the server with --project";
    return command + ": the project holds no audio yet; import a take with source_import";
}

Value call_tool(Context& context, const Value& request, const std::string& command) {
    const Value* params = request.is_object() ? request.find("params") : nullptr;
    const Value* given = params != nullptr && params->is_object() ? params->find("arguments") : nullptr;
    Value arguments = given != nullptr ? *given : Value::object();

    auto failure = [](std::string text) {
        return Value::object({{"content", text_content(std::move(text))}, {"isError", Value(true)}});
    };
    if (auto refused = nothing_to_render(context, command)) return failure(std::move(*refused));
    if (auto refused = resolve_relative_paths(context, command, arguments)) return failure(std::move(*refused));
    auto result = context.execute(command, std::move(arguments));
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
    : instance(std::move(instance_selector)), session(zandrel_vocrest_commands::Session::make(zandrel_vocrest_commands::Session::default_sample_rate)) {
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

std::string instructions(const Context& context) {
    if (context.instance) return "Tools run on the running instance " + *context.instance + ".";
    if (!context.session.project_path)
        return "No project is open: open one with file_open (an absolute path) or start the server with --project. "
               "Until then relative file paths are refused.";
    const std::string& project = *context.session.project_path;
    const bool exists = context.session.project_stamp && context.session.project_stamp->exists;
    return "Project: " + project + (exists ? "" : " (nothing is there yet: file_save writes it)") +
           ". Relative file paths in tool arguments resolve against its folder " +
           std::filesystem::path(project).parent_path().string() + ".";
}

namespace {

// Whether a message's `id` may be echoed: a string, an integer or null. `written_as_integer`
// tells whether a number that reads as a double was written as an integer (one beyond the
// 64-bit range).
bool valid_id(const Value& id, bool written_as_integer) {
    return id.is_string() || id.is_null() || id.is_integer() || (id.is_f64() && written_as_integer);
}

// Why a message is no JSON-RPC 2.0 request, or nothing when it is one. Batches are refused:
// protocol 2025-06-18 has none.
std::optional<std::string> envelope_fault(const Value& request, bool written_as_integer) {
    if (request.is_array()) return "invalid request: batches are not supported";
    const auto* object = request.if_object();
    if (object == nullptr) return "invalid request: a message must be an object";
    const Value* version = object->find("jsonrpc");
    if (version == nullptr || !version->is_string() || version->as_string() != "2.0")
        return "invalid request: \"jsonrpc\" must be \"2.0\"";
    if (const Value* id = object->find("id"); id != nullptr && !valid_id(*id, written_as_integer))
        return "invalid request: \"id\" must be a string, an integer or null";
    return std::nullopt;
}

std::optional<Value> respond(Context& context, const Value& request, bool written_as_integer) {
    std::optional<Value> id;
    std::string method;
    if (const auto* object = request.if_object()) {
        if (const Value* given = object->find("id")) id = *given;
        if (const Value* given = object->find("method"); given != nullptr && given->is_string()) method = given->as_string();
    }
    if (auto fault = envelope_fault(request, written_as_integer)) {
        // An invalid request is answered even without an id; its id is echoed only when it is one.
        Value reply_id = id && valid_id(*id, written_as_integer) ? std::move(*id) : Value();
        return error_reply(std::move(reply_id), invalid_request_code, std::move(*fault));
    }

    std::optional<Value> result;
    std::optional<Value> error;
    if (method == "ping") {
        result = Value::object();
    } else if (method == "initialize") {
        result = Value::object(
            {{"capabilities", Value::object({{"tools", Value::object({{"listChanged", Value(false)}})}})},
             {"instructions", Value(instructions(context))},
             {"protocolVersion", Value(protocol_version)},
             {"serverInfo", Value::object({{"name", Value("zandrel-vocrest")},
                                           {"version", Value(zandrel_vocrest_math::version::number)}})}});
    } else if (method == "tools/list") {
        result = tools_list();
    } else if (method == "tools/call") {
        // A tool that does not exist is a fault of the request's params, not a failed tool.
        const std::string name = called_tool(request);
        if (const std::optional<std::string> command = command_for(name))
            result = call_tool(context, request, *command);
        else
            error = error_object(invalid_params_code, unknown_tool_text(name));
    } else if (method.starts_with("notifications/")) {
        return std::nullopt;
    } else {
        error = error_object(method_not_found_code, "method not found: " + method);
    }
    if (!id) return std::nullopt;
    if (error) return Value::object({{"error", std::move(*error)}, {"id", std::move(*id)}, {"jsonrpc", Value("2.0")}});
    return Value::object({{"id", std::move(*id)}, {"jsonrpc", Value("2.0")}, {"result", std::move(*result)}});
}

// The text of the top-level `id` member as the message wrote it, or empty when it has none.
std::string_view written_id(std::string_view message) {
    auto found = json::member_text(message, "id");
    return found && *found ? **found : std::string_view();
}

// An integer as JSON writes it: digits, with a minus sign before them or not.
bool integer_text(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The reply's text with a number id written exactly as the request wrote it, so that an
// integer beyond 64 bits comes back with the same digits.
std::string write_reply(const Value& reply, std::string_view id_text) {
    const Value* id = reply.find("id");
    if (id_text.empty() || id == nullptr || !id->is_number()) return json::write(reply);
    std::string out = "{";
    for (const auto& member : reply.as_object()) {
        if (out.size() > 1) out += ',';
        json::append_quoted(out, member.key);
        out += ':';
        if (member.key == "id")
            out += id_text;
        else
            json::write_to(out, member.value);
    }
    out += '}';
    return out;
}

}  // namespace

std::optional<Value> handle_with(Context& context, const Value& request) {
    return respond(context, request, false);
}

std::string_view trim_unicode(std::string_view text) {
    while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::string> reply_to_line(Context& context, std::string_view line) {
    const std::string_view message = trim_unicode(line);
    if (message.empty()) return std::nullopt;
    if (!zandrel_vocrest_math::text::is_utf8(message))
        return json::write(error_reply(Value(), parse_error_code, "stream did not contain valid UTF-8"));
    auto request = json::parse(message);
    if (!request) return json::write(error_reply(Value(), parse_error_code, request.error().message));
    const std::string_view id_text = written_id(message);
    auto reply = respond(context, *request, integer_text(id_text));
    if (!reply) return std::nullopt;
    return write_reply(*reply, id_text);
}

void serve(Context& context, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto reply = reply_to_line(context, line)) write_line(out, *reply);
        if (in.eof()) return;
    }
}

std::string_view usage_text() {
    return "Usage: zandrel-vocrest-mcp [--project P] [--instance <pid|port|kind|any>]\n"
           "   or: zandrel-vocrest-mcp --help | --version\n"
           "\n"
           "An MCP server on standard input and output (JSON-RPC 2.0, one message per line): an AI\n"
           "assistant calls every command of the editor as a tool.\n"
           "\n"
           "Options:\n"
           "  --project P     the project the tools edit; file_save writes it\n"
           "  --instance SEL  edit a running editor or plug-in instead: pid, port, kind or any\n"
           "  -h, --help      this text\n"
           "  -V, --version   the version\n";
}

std::string version_line() {
    return "zandrel-vocrest-mcp " + std::string(zandrel_vocrest_math::version::number) + " (" +
           std::string(zandrel_vocrest_math::version::build_date) + ")\n";
}

int run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
    // Asked from a terminal, these answer and end before the server takes standard input.
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        out << usage_text();
        out.flush();
        return out.good() ? 0 : 1;
    }
    if (!args.empty() && (args.front() == "--version" || args.front() == "-V")) {
        out << version_line();
        out.flush();
        return out.good() ? 0 : 1;
    }
    std::optional<std::string> project;
    std::optional<std::string> selector;
    // Anything else on the command line is refused, as the command-line tool refuses it: a
    // misspelt option must not start a server that quietly does something else.
    const auto refuse = [&](const std::string& what) {
        err << "zandrel-vocrest-mcp: " << what << '\n' << usage_text();
        err.flush();
        return 1;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto joined = [&](std::string_view name) { return arg.starts_with(std::string(name) + "="); };
        // A repeated option: the last one holds, as on the command-line tool.
        if (arg == "--project") {
            if (i + 1 >= args.size()) return refuse("--project needs a path");
            project = args[i + 1];
            ++i;
        } else if (joined("--project")) {
            project = arg.substr(std::string_view("--project=").size());
        } else if (arg == "--instance") {
            selector = i + 1 < args.size() ? args[i + 1] : std::string();
            ++i;
        } else if (joined("--instance")) {
            selector = arg.substr(std::string_view("--instance=").size());
        } else {
            return refuse((arg.starts_with("-") ? "unknown option " : "unexpected word ") + arg);
        }
    }
    // A selector of no form would fail every call later: it is refused now.
    if (selector)
        if (auto checked = instance::check_selector(*selector); !checked) return refuse(checked.error().message);
    Context context(selector);
    if (project) {
        // Relative paths of tools resolve against the project's folder: it is made absolute
        // against the folder the server was started in, once.
        std::error_code error;
        const std::string path = std::filesystem::absolute(*project, error).lexically_normal().string();
        const auto stamp = zandrel_vocrest_math::file_lock::stamp_of(path);
        if (!stamp.exists) {
            // Nothing there yet: the project starts empty and `file_save` writes it there.
            context.session.project_path = path;
            context.session.project_stamp = stamp;
            err << "zandrel-vocrest-mcp: " << path << " does not exist yet; file_save writes it\n";
            err.flush();
        } else if (auto opened = registry::execute(context.session, "file.open", Value::object({{"path", Value(path)}}));
                   !opened) {
            err << "zandrel-vocrest-mcp: " << failure_text(opened.error().to_error()) << '\n';
            err.flush();
        }
    }
    serve(context, in, out);
    return 0;
}

}  // namespace zandrel_vocrest_mcp
