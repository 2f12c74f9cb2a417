// The MCP server `zandrel-vocrest-mcp`: JSON-RPC 2.0 over standard input and output, one
// message per line each way, offering every command of the registry as a tool. Tools run on
// the server's own session, kept for the whole run, or, with `--instance`, on a running
// instance through its command server.
//
// One thread reads, handles and answers in strict order; a long tool call holds back every
// later message. Replies are compact JSON objects whose members come in byte order.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_mcp {

using zandrel_vocrest_json::Value;

/// The protocol version the server answers with, whatever the client asks for.
inline constexpr std::string_view protocol_version = "2025-06-18";

/// Runs a command by name with its arguments: the result, or the failure (its text as the
/// message, the causes below it).
using Executor = std::function<zandrel_vocrest_math::Result<Value>(const std::string& command, Value args)>;

/// What the server keeps for the whole run. Made once at start; not copyable or movable, as
/// the local executor holds on to `session`.
struct Context {
    /// The session at 48000 Hz (made in instance mode too), and the executor of the mode:
    /// the registry on `session` without a selector, else `find` and `send` for each call.
    explicit Context(std::optional<std::string> instance_selector);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::optional<std::string> instance;
    zandrel_vocrest_commands::instance::Timeouts timeouts;
    zandrel_vocrest_commands::Session session;
    Executor execute;
};

/// The reply to one message, or none (notifications, valid messages without `id`). A message
/// that is no JSON-RPC 2.0 request (a batch, no object, `jsonrpc` other than "2.0", an `id`
/// other than a string, an integer or null) gets the -32600 error, even without an `id`.
std::optional<Value> handle_with(Context& context, const Value& request);

/// The command a tool name stands for: an alias's, else the first registry command whose
/// tool name equals it exactly; none otherwise.
std::optional<std::string> command_for(std::string_view tool);

/// The text of a failed tool call: the failure's message, then each cause, outermost first, on
/// a line of its own after "Caused by: ".
std::string failure_text(const zandrel_vocrest_math::Error& error);

/// A command's tool name: every "." replaced by "_".
std::string tool_name(std::string_view command);

/// The schema with its `type` set to "object" (null becomes {"type": "object"}); a property
/// schema that is a boolean becomes its object form ({} for true, {"not": {}} for false).
Value schema_object(Value schema);

/// The result of `tools/list`: one tool per registry command, then the aliases listed.
Value tools_list();

/// The reply line (without "\n") to one input line, or none: the line is trimmed of Unicode
/// white space; blank lines get nothing; a line that is no JSON or not UTF-8 gets the -32700
/// error. A number `id` is echoed with the digits it came with, beyond 64 bits too.
std::optional<std::string> reply_to_line(Context& context, std::string_view line);

/// `text` without the Unicode white space at its ends (the text must be UTF-8).
std::string_view trim_unicode(std::string_view text);

/// Serves lines from `in` until it ends or breaks. Each reply is written with "\n" and flushed;
/// a failed write is ignored.
void serve(Context& context, std::istream& in, std::ostream& out);

/// The `instructions` of the `initialize` result: the project the tools work on (and whether it
/// is still to be written by `file_save`), and the folder relative file paths resolve against;
/// without a project, that relative paths are refused; in instance mode, the instance.
std::string instructions(const Context& context);

/// The usage text "--help" writes on standard error.
std::string_view usage_text();
/// "zandrel-vocrest-mcp 0.6.3 (2026-12-11)\n", the line "--version" writes.
std::string version_line();

/// The whole run: arguments (the program's name excluded); "--help" (or "-h") or "--version"
/// (or "-V") as the first one answers and ends without reading `in`; any argument but
/// `--project P` and `--instance S` (also written `--name=value`) is refused with the usage
/// text on `err` and status 1; otherwise the start-up `file.open` of `--project` (a failure is
/// reported on `err` and service goes on; a path where nothing is becomes the project's save
/// path), then `serve`. In tool calls on the server's own session, a relative `out` or `path`
/// (a file in every command but `settings.set`) resolves against the project's folder and is
/// refused while no project is open.
int run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace zandrel_vocrest_mcp
