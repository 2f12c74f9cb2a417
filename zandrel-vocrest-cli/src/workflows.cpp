// The prepared actions: detect, apply, batch, instances, and one command on a running instance.
#include "zandrel_vocrest_cli/workflows.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "zandrel_vocrest_cli/sessions.h"
#include "zandrel_vocrest_commands/cmd_source.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/memory.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_math/user_file.h"

namespace zandrel_vocrest {

namespace registry = zandrel_vocrest_commands::registry;
namespace instance = zandrel_vocrest_commands::instance;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

constexpr std::chrono::milliseconds probe_limit{300};

// Linux keeps 15 bytes of a thread name.
constexpr const char* sidecar_thread_os_name = "zv-sidecar";

// The longest source whose sidecar is written beside the project. Past it the texts of both
// files held at once would outgrow the detection's own peak of memory, while the time gained
// stays the same few milliseconds: the sidecar is then written before the project.
constexpr std::int64_t longest_overlapped_write_seconds = 600;

struct MacroWord {
    std::string_view word;
    std::string_view command;
};
constexpr MacroWord macro_words[] = {
    {"correct-pitch", "macro.correct_pitch"}, {"correct_pitch", "macro.correct_pitch"},
    {"quantize-time", "macro.quantize_time"}, {"quantize_time", "macro.quantize_time"},
    {"level", "macro.level"},                 {"leveling", "macro.level"},
    {"random", "macro.random_deviations"},    {"random-deviations", "macro.random_deviations"},
};

// The options of `apply` that reach the macro under another member name.
struct Renamed {
    std::string_view option;
    std::string_view member;
};
constexpr Renamed apply_renames[] = {
    {"intensity", "intensity_pct"},
    {"drift", "drift_pct"},
    {"raise", "raise_quiet_pct"},
    {"lower", "lower_loud_pct"},
};

std::string_view member_name(std::string_view option) {
    for (const Renamed& renamed : apply_renames)
        if (renamed.option == option) return renamed.member;
    return option;
}

// Before `detect` replaces a project file, the earlier one is copied to "{project}.bak" (one
// generation: an older copy there is replaced), and a line on standard error says so.
Outcome keep_earlier_project(Console console, const std::string& project) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(project, error)) return {};
    const std::string backup = project + ".bak";
    std::filesystem::copy_file(project, backup, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return fail(backup + ": " + error.message());
    console.err << "zandrel-vocrest: the earlier project is kept as " << backup << '\n';
    console.err.flush();
    return {};
}

/// The analysis sidecar of the session's first source, written from a copy of the source on a
/// thread of its own (or by `finish` when no thread is to be had); none without a source, and
/// none when it was written here at once (a long source). What the write gives, a failure or
/// anything it throws, is dropped: the sidecar is not needed.
using SidecarWrite = std::optional<zandrel_vocrest_math::SideThread<void>>;

void write_sidecar_of(const zandrel_vocrest_model::Source& source) {
    try {
        (void)zandrel_vocrest_commands::cmd_source::write_sidecar(source, std::nullopt);
    } catch (...) {
    }
}

SidecarWrite sidecar_beside(const Session& session) {
    if (session.document.sources.empty()) return std::nullopt;
    const zandrel_vocrest_model::Source& first = session.document.sources.front();
    if (first.length > longest_overlapped_write_seconds * std::int64_t{first.sample_rate}) {
        write_sidecar_of(first);
        return std::nullopt;
    }
    try {
        return SidecarWrite(std::in_place, [source = first] { write_sidecar_of(source); }, sidecar_thread_os_name);
    } catch (...) {
        // No memory for the copy or the thread: the sidecar is written in order.
        write_sidecar_of(first);
        return std::nullopt;
    }
}

/// Waits for the sidecar's write to end; runs it here when it got no thread.
void finish(SidecarWrite& sidecar) {
    if (!sidecar) return;
    try {
        (void)sidecar->collect();
    } catch (...) {
    }
    sidecar.reset();
}

}  // namespace

Value macro_arguments(Opts& opts) {
    Value args = Value::object();
    for (auto& [name, value] : opts.options) args.as_object().insert_or_assign(member_name(name), std::move(value));
    opts.options.clear();
    return args;
}

std::string_view macro_command(std::string_view word) {
    for (const MacroWord& entry : macro_words)
        if (entry.word == word) return entry.command;
    return {};
}

Outcome detect(Console console, Opts opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest detect <audio> [--algorithm A] [--project P]");
    const std::string audio = opts.words[1];
    const std::string project = take_str(opts, "project").value_or(audio + ".zandrel-vocrest");
    const std::optional<std::string> algorithm = take_str(opts, "algorithm");
    const std::optional<std::string> curves = take_str(opts, "export_curves");
    const std::optional<std::string> notes = take_str(opts, "export_notes");
    if (auto refused = refuse_unread("detect", opts, 2, option_names(opts)); !refused) return refused;

    // The detection and the writes after it make and free many large texts and buffers: what
    // they free stays in the heap for the next ones, and the process ends soon after.
    zandrel_vocrest_math::memory::hold_freed_memory_until_exit();
    auto session = new_session();
    if (!session) return fail(std::move(session).error());
    session->project_path = project;

    auto imported = run_on(*session, "source.import",
                           Value::object({{"algorithm", algorithm ? Value(*algorithm) : Value()},
                                          {"path", Value(audio)}}));
    if (!imported) return fail(std::move(imported).error());
    // The analysis sidecar beside the audio is written when possible; it is not needed. It is
    // written beside the exports and the project, and is on disk before the run ends either way.
    auto sidecar = sidecar_beside(*session);
    auto saved = [&]() -> Outcome {
        if (curves) {
            auto exported = run_on(*session, "export.curves", Value::object({{"out", Value(*curves)}}));
            if (!exported) return fail(std::move(exported).error());
        }
        if (notes) {
            auto exported = run_on(*session, "export.notes", Value::object({{"out", Value(*notes)}}));
            if (!exported) return fail(std::move(exported).error());
        }
        auto kept = keep_earlier_project(console, project);
        if (!kept) return fail(std::move(kept).error());
        auto written = run_on(*session, "file.save", Value::object());
        if (!written) return fail(std::move(written).error());
        return {};
    }();
    finish(sidecar);
    if (!saved) return saved;
    return print(console, Value::object({{"import", std::move(*imported)}, {"project", Value(project)}}));
}

Outcome apply(Console console, Opts opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest apply <macro> --project P");
    const std::string_view command = macro_command(opts.words[1]);
    if (command.empty()) return fail("unknown macro " + opts.words[1]);
    const std::optional<std::string> project = take_str(opts, "project");
    if (!project) return fail("--project is required");
    const std::optional<std::string> out = take_str(opts, "out");
    // Every other option is a macro argument: one the macro has no member for is refused.
    std::vector<std::string> unknown;
    if (const auto* spec = registry::find(command))
        for (const auto& [name, value] : opts.options)
            if (!takes_member(*spec, member_name(name))) unknown.push_back(name);
    if (auto refused = refuse_unread("apply " + opts.words[1], opts, 2, unknown); !refused) return refused;

    Value args = macro_arguments(opts);
    auto session = open_session(project, ProjectUse::existing);
    if (!session) return fail(std::move(session).error());
    auto applied = run_on(*session, command, std::move(args));
    if (!applied) return fail(std::move(applied).error());
    auto saved = run_on(*session, "file.save", Value::object());
    if (!saved) return fail(std::move(saved).error());
    if (!out) return print(console, *applied);
    auto rendered = run_on(*session, "render", Value::object({{"out", Value(*out)}}));
    if (!rendered) return fail(std::move(rendered).error());
    return print(console, Value::object({{"macro", std::move(*applied)}, {"render", std::move(*rendered)}}));
}

Outcome batch(Console console, Opts opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest batch <recipe.json>");
    auto text = zandrel_vocrest_math::user_file::read_small(opts.words[1]);
    if (!text) return fail(text.error().to_error());
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) return fail(opts.words[1] + ": empty recipe");
    auto recipe = json::parse(*text);
    if (!recipe) return fail(std::move(recipe).error().caused(opts.words[1] + ": recipe is not JSON"));

    std::optional<std::string> project = take_str(opts, "project");
    const bool save_option = opts.options.erase("save") > 0;
    if (auto refused = refuse_unread("batch", opts, 2, option_names(opts)); !refused) return refused;
    bool save_member = false;
    const Value* list = &*recipe;
    if (const auto* object = recipe->if_object()) {
        if (!project)
            if (const Value* named = object->find("project"); named != nullptr && named->is_string())
                project = named->as_string();
        if (const Value* save = object->find("save"); save != nullptr && save->is_bool()) save_member = save->as_bool();
        if (const Value* commands = object->find("commands")) list = commands;
    }
    if (!list->is_array()) return fail("recipe must be a list of commands");

    auto session = open_session(project);
    if (!session) return fail(std::move(session).error());
    // The items one by one, each through the registry: the first failure stops the batch and
    // says which item it was.
    const auto& items = list->as_array();
    Value printed = Value::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string position = "item " + std::to_string(i + 1) + " of " + std::to_string(items.size()) + ": ";
        const Value* name = items[i].find("command");
        if (name == nullptr || !name->is_string())
            return fail(position + zandrel_vocrest_commands::CmdError::invalid_args("batch item needs \"command\"").text());
        const Value* args = items[i].find("args");
        auto result = run_on(*session, name->as_string(), args != nullptr ? *args : Value());
        if (!result) {
            Error error = std::move(result).error();
            error.message = position + error.message;
            return fail(std::move(error));
        }
        printed.push_back(std::move(*result));
    }
    if (session->project_path && (save_option || save_member)) {
        auto saved = run_on(*session, "file.save", Value::object());
        if (!saved) return fail(std::move(saved).error());
    }
    return print(console, printed);
}

Outcome instances(Console console, Opts opts) {
    if (auto refused = refuse_unread("instances", opts, 1, option_names(opts)); !refused) return refused;
    Value lines = Value::array();
    for (const instance::InstanceInfo& info : instance::list()) {
        const bool reachable = instance::reachable(info, probe_limit);
        lines.push_back(Value::object({{"kind", Value(info.kind)},
                                       {"pid", Value(info.pid)},
                                       {"port", Value(info.port)},
                                       {"reachable", Value(reachable)},
                                       {"started", Value(info.started)}}));
    }
    return print(console, lines);
}

Outcome run_remote(Console console, std::string_view name, Opts opts) {
    const std::string selector = take_str(opts, "instance").value_or("");
    // The instance works on the project it holds and saves it itself: these two options are
    // the tool's, and no command has a member for them.
    opts.options.erase("project");
    opts.options.erase("save");
    auto args = command_arguments(opts);
    if (!args) return fail(std::move(args).error());
    auto target = instance::find(selector);
    if (!target) return fail(std::move(target).error());
    auto result = instance::send(*target, name, std::move(*args), instance::Timeouts{});
    if (!result) return fail(std::move(result).error());
    return print(console, *result);
}

}  // namespace zandrel_vocrest
