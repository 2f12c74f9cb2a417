// Sessions made for one invocation, and the single-command action with its rule for saving.
#include "zandrel_vocrest_cli/sessions.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest {

namespace registry = zandrel_vocrest_commands::registry;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

constexpr std::uint32_t session_sample_rate = 48000;

// Anything at the path, a dangling link included; an entry that cannot be inspected counts as
// there, so that opening it reports why.
bool something_exists(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!ec) return status.type() != std::filesystem::file_type::not_found;
    return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

bool beats_in_import() {
    const char* value = std::getenv("ZANDREL_VOCREST_BEATS_IN_IMPORT");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

Result<Value> run_on(Session& session, std::string_view name, Value args) {
    auto result = registry::execute(session, name, std::move(args));
    if (!result) return fail(result.error().to_error());
    return std::move(result).value();
}

SessionResult new_session() {
    Session session = Session::make(session_sample_rate);
    session.defer_beats_on_import = !beats_in_import();
    for (const std::string& path : settings_files()) {
        auto layer = zandrel_vocrest_commands::tuning_settings::read_layer(path);
        if (!layer) return fail(layer.error().to_error());
        auto pushed = session.push_settings_layer(std::move(layer).value());
        if (!pushed) {
            // The path, then the refusal as the session gives it ("{path}: invalid arguments: ...").
            zandrel_vocrest_math::Error error = pushed.error().to_error();
            error.message = path + ": " + error.message;
            return fail(std::move(error));
        }
    }
    return session;
}

SessionResult open_session(const std::optional<std::string>& project) {
    auto session = new_session();
    if (!session || !project) return session;
    if (something_exists(*project)) {
        auto opened = run_on(*session, "file.open", Value::object({{"path", Value(*project)}}));
        if (!opened) return fail(std::move(opened).error());
    }
    session->project_path = *project;
    return session;
}

std::optional<std::string> take_str(Opts& opts, std::string_view name) {
    auto found = opts.options.find(std::string(name));
    if (found == opts.options.end()) return std::nullopt;
    Value value = std::move(found->second);
    opts.options.erase(found);
    if (value.is_string()) return std::move(value.as_string());
    return json::write(value);
}

void print(Console console, const Value& value) {
    console.out << json::write(value, json::Style::pretty) << '\n';
    console.out.flush();
}

Result<Value> command_arguments(Opts& opts) {
    Value args = Value::object();
    if (auto found = opts.options.find("args"); found != opts.options.end()) {
        Value given = std::move(found->second);
        opts.options.erase(found);
        if (given.is_string()) {
            auto parsed = json::parse(given.as_string());
            if (!parsed) return fail(std::move(parsed).error().caused("--args is not JSON"));
            args = std::move(*parsed);
        } else {
            args = std::move(given);
        }
    }
    opts.options.erase("json");
    if (auto* members = args.if_object())
        for (auto& [name, value] : opts.options) members->insert_or_assign(name, std::move(value));
    opts.options.clear();
    return args;
}

Outcome run_command(Console console, std::string_view name, Opts opts) {
    const std::optional<std::string> project = take_str(opts, "project");
    const bool save_asked = opts.options.erase("save") > 0;
    auto args = command_arguments(opts);
    if (!args) return fail(std::move(args).error());
    // A name that is no command fails before the project is opened (which may take long).
    const auto* spec = registry::find(name);
    if (spec == nullptr) return fail(zandrel_vocrest_commands::CmdError::unknown_command(std::string(name)).to_error());

    auto session = open_session(project);
    if (!session) return fail(std::move(session).error());
    auto result = run_on(*session, name, std::move(*args));
    if (!result) return fail(std::move(result).error());

    const bool undoable = spec->undoable();
    if (session->project_path && (save_asked || undoable)) {
        auto saved = run_on(*session, "file.save", Value::object());
        if (!saved) return fail(std::move(saved).error());
    }
    print(console, *result);
    return {};
}

}  // namespace zandrel_vocrest
