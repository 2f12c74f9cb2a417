// Sessions made for one invocation, and the single-command action with its rule for saving.
#include "zandrel_vocrest_cli/sessions.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest {

namespace registry = zandrel_vocrest_commands::registry;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

// Anything at the path, a dangling link included; an entry that cannot be inspected counts as
// there, so that opening it reports why.
bool something_exists(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!ec) return status.type() != std::filesystem::file_type::not_found;
    return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The commands that render or export a project: without one they would write an empty file.
bool renders_a_project(std::string_view name) { return name == "render" || name.starts_with("export."); }

// An option typed for a numeric member whose text reads as no JSON number ("--offset-cents nan")
// is refused naming the option as typed, before the argument reader names the member and its
// binary type.
Outcome refuse_text_for_numbers(std::string_view action, const zandrel_vocrest_commands::CommandSpec& spec,
                                const Opts& opts) {
    const Value schema = spec.schema();
    const Value* properties = schema.find("properties");
    if (properties == nullptr || !properties->is_object()) return {};
    for (const auto& [option, value] : opts.options) {
        if (!value.is_string()) continue;
        const Value* member = properties->find(option);
        const Value* type = member != nullptr ? member->find("type") : nullptr;
        if (type == nullptr) continue;
        const auto names = [&](std::string_view kind) {
            if (type->is_string()) return type->as_string() == kind;
            if (type->is_array())
                for (const Value& one : type->as_array())
                    if (one.is_string() && one.as_string() == kind) return true;
            return false;
        };
        if (names("string")) continue;
        const bool integer = names("integer");
        if (!integer && !names("number")) continue;
        return fail(std::string(action) + ": " + typed_option(option) + " takes " +
                    (integer ? "a whole number" : "a number") + ", not \"" + value.as_string() + "\"");
    }
    return {};
}

bool beats_in_import() {
    const char* value = std::getenv("ZANDREL_VOCREST_BEATS_IN_IMPORT");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

std::string typed_option(std::string_view name) {
    std::string typed = "--";
    for (char c : name) typed += c == '_' ? '-' : c;
    return typed;
}

std::string did_you_mean(std::string_view typed, const std::vector<std::string>& names) {
    // A name is no guess at itself (an option refused because of its place, not its spelling).
    std::vector<std::string_view> views;
    for (const std::string& name : names)
        if (name != typed) views.emplace_back(name);
    const auto nearest = zandrel_vocrest_math::text::nearest_name(typed, views);
    if (!nearest) return {};
    return ", did you mean " + std::string(*nearest) + "?";
}

std::vector<std::string> command_options(const zandrel_vocrest_commands::CommandSpec& spec) {
    std::vector<std::string> names = {"args", "project", "save"};
    const Value schema = spec.schema();
    if (const Value* properties = schema.find("properties"); properties != nullptr && properties->is_object())
        for (const auto& member : properties->as_object()) names.push_back(member.key);
    return names;
}

Result<Value> run_on(Session& session, std::string_view name, Value args) {
    auto result = registry::execute(session, name, std::move(args));
    if (!result) return fail(result.error().to_error());
    return std::move(result).value();
}

SessionResult new_session() {
    Session session = Session::make(Session::default_sample_rate);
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

bool creates_project(std::string_view name) {
    return name == "file.new" || name == "file.save" || name == "source.import";
}

zandrel_vocrest_math::file_lock::Lock lock_project(Console console, const std::string& project) {
    return zandrel_vocrest_math::file_lock::lock(project, [&] {
        console.err << "zandrel-vocrest: waiting while another program saves " << project << '\n';
        console.err.flush();
    });
}

bool only_renders(std::string_view name, bool saves) { return !saves && (name == "render" || name == "export.audio"); }

SessionResult open_session(const std::optional<std::string>& project, ProjectUse use, const Console* warn_to,
                           bool renders_only) {
    if (project && use == ProjectUse::existing && !something_exists(*project)) return fail(*project + ": no such project");
    auto session = new_session();
    if (!session || !project) return session;
    session->renders_only = renders_only;
    if (something_exists(*project)) {
        auto opened = run_on(*session, "file.open", Value::object({{"path", Value(*project)}}));
        if (!opened) return fail(std::move(opened).error());
        if (const Value* warning = opened->find("warning"); warn_to != nullptr && warning != nullptr && warning->is_string()) {
            warn_to->err << "zandrel-vocrest: warning: " << warning->as_string() << '\n';
            warn_to->err.flush();
        }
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

Outcome print(Console console, const Value& value) { return write_out(console, json::write(value, json::Style::pretty) + '\n'); }

Outcome write_out(Console console, std::string_view text) {
    errno = 0;
    console.out << text;
    console.out.flush();
    if (console.out.good()) return {};
    const int error = errno;
    return fail("cannot write the result: " +
                (error != 0 ? std::error_code(error, std::generic_category()).message() : std::string("write failed")));
}

std::vector<std::string> option_names(const Opts& opts) {
    std::vector<std::string> names;
    for (const auto& [name, value] : opts.options) names.push_back(name);
    return names;
}

Outcome refuse_unread(std::string_view action, const Opts& opts, std::size_t words_taken,
                      const std::vector<std::string>& options, const std::vector<std::string>& known) {
    std::vector<std::string> typed;
    for (const std::string& name : options) typed.push_back(typed_option(name));
    std::vector<std::string> words;
    for (std::size_t i = words_taken; i < opts.words.size(); ++i) words.push_back(opts.words[i]);
    if (typed.empty() && words.empty()) return {};
    std::string message(action);
    message += ": ";
    if (!typed.empty()) message += (typed.size() == 1 ? "unknown option " : "unknown options ") + joined(typed);
    if (typed.size() == 1) {
        std::vector<std::string> known_typed;
        for (const std::string& name : known) known_typed.push_back(typed_option(name));
        message += did_you_mean(typed.front(), known_typed);
    }
    if (!typed.empty() && !words.empty()) message += "; ";
    if (!words.empty()) message += (words.size() == 1 ? "unexpected word " : "unexpected words ") + joined(words);
    return fail(std::move(message));
}

bool takes_member(const zandrel_vocrest_commands::CommandSpec& spec, std::string_view member) {
    const Value schema = spec.schema();
    const Value* properties = schema.find("properties");
    if (properties == nullptr || !properties->is_object()) return true;
    return properties->find(member) != nullptr;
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
    // Options the command has no member for would be dropped by its argument reader, and with
    // an array of arguments every option would: both are refused, like words after the name.
    const bool args_array = [&] {
        auto found = opts.options.find("args");
        return found != opts.options.end() && found->second.is_array();
    }();
    std::vector<std::string> unknown;
    const auto* spec = registry::find(name);
    for (const auto& [option, value] : opts.options)
        if (option != "args" && option != "json" && (args_array || (spec != nullptr && !takes_member(*spec, option))))
            unknown.push_back(option);
    // A name that is no command fails before the project is opened (which may take long).
    if (spec == nullptr) {
        std::vector<std::string> names;
        for (const auto& row : registry::registry()) names.emplace_back(row.name);
        return fail(zandrel_vocrest_commands::CmdError::unknown_command(std::string(name)).text() +
                    did_you_mean(name, names));
    }
    const std::string action(opts.words.empty() ? name : std::string_view(opts.words.front()));
    if (auto refused = refuse_unread(action, opts, 1, unknown, command_options(*spec)); !refused) return refused;
    if (auto refused = refuse_text_for_numbers(action, *spec, opts); !refused) return refused;
    auto args = command_arguments(opts);
    if (!args) return fail(std::move(args).error());

    if (!project && renders_a_project(name)) return fail(std::string(name) + ": --project is required");
    // A new project named on the command line with --save is written there, never over a file
    // that is already there.
    const bool new_project = name == "file.new" && project && save_asked;
    if (new_project && something_exists(*project))
        return fail(*project + ": something is already there; file.new writes a new project only where there is none");

    // A run that saves holds the project from its read to its write, so that another save
    // waits for it and then reads what it wrote.
    const bool saves = project && (save_asked || spec->undoable());
    const auto held = saves ? lock_project(console, *project) : nullptr;
    auto session = open_session(project, creates_project(name) ? ProjectUse::open_or_create : ProjectUse::existing,
                                &console, only_renders(name, saves));
    if (!session) return fail(std::move(session).error());
    // "-" (or "/dev/stdout") as the file a command writes is standard output, which the writer
    // reaches itself; the result then goes to standard error.
    const Value* out = args->find("out");
    const bool to_standard_output =
        out != nullptr && out->is_string() &&
        zandrel_vocrest_model::atomic_write::stream_descriptor(out->as_string()) == STDOUT_FILENO;
    if (to_standard_output) console.out.flush();
    auto result = run_on(*session, name, std::move(*args));
    if (!result) return fail(std::move(result).error());
    if (new_project) session->project_path = *project;

    if (session->project_path && saves) {
        auto saved = run_on(*session, "file.save", Value::object());
        if (!saved) return fail(std::move(saved).error());
    }
    // The file went to standard output: the result goes to standard error.
    if (to_standard_output) return print({console.err, console.err}, *result);
    return print(console, *result);
}

}  // namespace zandrel_vocrest
