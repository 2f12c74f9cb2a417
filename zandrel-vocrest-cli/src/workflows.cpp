// The prepared actions: detect, apply, batch, instances, and one command on a running instance.
#include "zandrel_vocrest_cli/workflows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "zandrel_vocrest_cli/sessions.h"
#include "zandrel_vocrest_commands/cmd_source.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/memory.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/project_container.h"

namespace zandrel_vocrest {

namespace registry = zandrel_vocrest_commands::registry;
namespace instance = zandrel_vocrest_commands::instance;
namespace json = zandrel_vocrest_json;
namespace util = zandrel_vocrest_commands::util;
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

// The option of `apply` that fills a macro member: the renamed one, else the member itself.
std::string_view option_name(std::string_view member) {
    for (const Renamed& renamed : apply_renames)
        if (renamed.member == member) return renamed.option;
    return member;
}

// A range as the help shows it: "0 to 100".
std::string range_text(const Value& property) {
    const Value* minimum = property.find("minimum");
    const Value* maximum = property.find("maximum");
    if (minimum == nullptr || maximum == nullptr || !minimum->is_number() || !maximum->is_number()) return {};
    return json::write(*minimum) + " to " + json::write(*maximum);
}

// Before `detect` replaces a project file, the earlier one is copied to "{project}.bak": one
// generation, so an older copy there is replaced, and a line on standard error says which.
// Only a project gets there (`check_detect_outputs` refuses any other file at the path).
Outcome keep_earlier_project(Console console, const std::string& project) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(project, error)) return {};
    const std::string backup = project + ".bak";
    const bool older = std::filesystem::symlink_status(backup, error).type() != std::filesystem::file_type::not_found;
    // A new file renamed over the name: a link there is replaced, never written through.
    if (auto copied = zandrel_vocrest_model::atomic_write::copy_file(project, backup); !copied)
        return fail(std::move(copied).error());
    console.err << "zandrel-vocrest: the earlier project is kept as " << backup
                << (older ? " (the older copy there is replaced)" : "") << '\n';
    console.err.flush();
    return {};
}

// The files `detect` writes, checked before it runs: the project (not the audio, its sidecar or
// any file that is no project) and the exports (not the audio, its sidecar or the project),
// each with an extension of its kind in a folder that can be written.
Outcome check_detect_outputs(const std::string& audio, const std::string& project,
                             std::initializer_list<std::optional<std::string>> exports) {
    zandrel_vocrest_model::Document planned;
    planned.sources.emplace_back().path = audio;
    const std::optional<std::string> project_path = project;
    if (auto checked = util::check_output(planned, project_path, project, util::FileKind::project); !checked)
        return fail(checked.error().to_error());
    std::error_code error;
    if (std::filesystem::exists(project, error) && !util::is_project_file(project))
        return fail(project + ": not a project file; it is not replaced");
    for (const auto& out : exports)
        if (out)
            if (auto checked = util::check_output(planned, project_path, *out, util::FileKind::json); !checked)
                return fail(checked.error().to_error());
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

// The members of a recipe object that it does not know refused, the nearest known one named:
// "invalid arguments: batch item: unknown field `arg`, did you mean `args`?".
Outcome refuse_unknown_members(const Value& object, std::initializer_list<std::string_view> known, std::string_view what) {
    const auto* members = object.if_object();
    if (members == nullptr) return {};
    const std::vector<std::string_view> names(known);
    for (const auto& member : *members) {
        if (std::find(names.begin(), names.end(), member.key) != names.end()) continue;
        return fail(zandrel_vocrest_commands::CmdError::invalid_args(
                        std::string(what) + ": " + json::messages::unknown_field_naming_nearest(member.key, names))
                        .text());
    }
    return {};
}

// A recipe from "-" (standard input) or a pipe (a FIFO, or /dev/stdin fed by one) is read as
// a file is, to the same bound; any other file that is not a regular one is refused as before.
Result<std::string> read_recipe(const std::string& path) {
    namespace user_file = zandrel_vocrest_math::user_file;
    struct stat st {};
    const bool pipe = path == "-" || (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    if (!pipe) {
        auto text = user_file::read_small(path);
        if (!text) return fail(text.error().to_error());
        return std::move(*text);
    }
    const int fd = path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path + ": " + std::error_code(errno, std::generic_category()).message());
    auto text = user_file::read_open(user_file::OpenFile(fd, 0), path == "-" ? "standard input" : path);
    if (!text) return fail(text.error().to_error());
    return std::move(*text);
}

// Audio on standard input ("-"), named by a descriptor ("/dev/stdin", "/dev/fd/N",
// "/proc/self/fd/N", whatever it points at) or from a pipe: a stream, not a file a project can
// point to.
bool is_stream(const std::string& audio) {
    struct stat st {};
    return zandrel_vocrest_model::atomic_write::stream_descriptor(audio).has_value() ||
           (::stat(audio.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
}

// A stream as the user named it: "standard input" for "-", else the name given.
std::string stream_name(const std::string& audio) {
    return audio == "-" ? "standard input" : audio;
}

// `text` with every mention of the stream's kept copy naming the stream instead.
std::string naming_stream(std::string text, const std::string& kept, const std::string& audio) {
    const std::string name = stream_name(audio);
    for (std::size_t at = text.find(kept); at != std::string::npos; at = text.find(kept, at + name.size()))
        text.replace(at, kept.size(), name);
    return text;
}

// The file a stream's audio is kept in, beside the project: the project's name without its
// extension, with the extension its first bytes name (".wav" for RIFF, ".aif", ".flac", ".ogg",
// ".mp3", else ".audio"), numbered ("-2", "-3", ...) past files already there.
std::string kept_stream_path(const std::string& project, std::string_view head) {
    std::string_view extension = ".audio";
    if (head.starts_with("RIFF") || head.starts_with("RF64")) extension = ".wav";
    else if (head.starts_with("FORM")) extension = ".aif";
    else if (head.starts_with("fLaC")) extension = ".flac";
    else if (head.starts_with("OggS")) extension = ".ogg";
    else if (head.starts_with("ID3") || (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xff &&
                                         (static_cast<unsigned char>(head[1]) & 0xe0) == 0xe0))
        extension = ".mp3";
    std::string base = project;
    constexpr std::string_view suffix = zandrel_vocrest_model::project_file_extension;
    if (base.size() > suffix.size() && base.ends_with(suffix)) base.resize(base.size() - suffix.size());
    std::error_code error;
    std::string path = base + std::string(extension);
    for (int n = 2; std::filesystem::exists(path, error); ++n) path = base + "-" + std::to_string(n) + std::string(extension);
    return path;
}

// Copies the stream into a new file beside the project (`kept_stream_path`) and returns its path.
Result<std::string> keep_stream(const std::string& audio, const std::string& project) {
    // "-" read is standard input.
    const auto named = audio == "-" ? STDIN_FILENO : zandrel_vocrest_model::atomic_write::stream_descriptor(audio);
    const int fd = named ? ::dup(*named) : ::open(audio.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(stream_name(audio) + ": " + std::error_code(errno, std::generic_category()).message());
    std::vector<char> block(std::size_t{1} << 16);
    std::string head;
    std::optional<std::string> kept;
    zandrel_vocrest_model::atomic_write::AtomicFile file;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return fail(audio + ": " + std::error_code(error, std::generic_category()).message());
        }
        if (!kept) {
            head.assign(block.data(), static_cast<std::size_t>(got));
            kept = kept_stream_path(project, head);
            if (auto opened = file.open(*kept); !opened) {
                ::close(fd);
                return fail(std::move(opened).error());
            }
        }
        if (got == 0) break;
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(got), file.stream()) != static_cast<std::size_t>(got)) {
            ::close(fd);
            return fail(*kept + ": " + std::error_code(errno, std::generic_category()).message());
        }
    }
    ::close(fd);
    if (auto committed = file.commit(); !committed) return fail(std::move(committed).error());
    return *kept;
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

std::string unknown_macro_text(std::string_view word) {
    std::vector<std::string> words;
    for (const MacroWord& entry : macro_words) words.emplace_back(entry.word);
    return "unknown macro " + std::string(word) + did_you_mean(word, words);
}

Result<std::string> macro_help_text(std::string_view word) {
    const std::string_view command = macro_command(word);
    const auto* spec = command.empty() ? nullptr : registry::find(command);
    if (spec == nullptr) return fail(unknown_macro_text(word));
    const Value schema = spec->schema();
    std::vector<std::string> required;
    if (const Value* names = schema.find("required"); names != nullptr && names->is_array())
        for (const Value& name : names->as_array())
            if (name.is_string()) required.push_back(name.as_string());
    const auto is_required = [&](const std::string& member) {
        return std::find(required.begin(), required.end(), member) != required.end();
    };
    std::string usage = "Usage: zandrel-vocrest apply " + std::string(word) + " --project P";
    std::vector<std::pair<std::string, std::string>> rows = {
        {"--project P", "(required) the project to correct; it is saved afterwards"}};
    // The options that must be given first, then the others, each group in name order.
    std::vector<const zandrel_vocrest_json::Member*> members;
    if (const Value* properties = schema.find("properties"); properties != nullptr && properties->is_object())
        for (const auto& member : properties->as_object()) members.push_back(&member);
    std::stable_partition(members.begin(), members.end(), [&](const auto* member) { return is_required(member->key); });
    {
        for (const auto* entry : members) {
            const auto& member = *entry;
            const Value* type = member.value.find("type");
            const bool flag = type != nullptr && type->is_string() && type->as_string() == "boolean";
            const std::string option = typed_option(option_name(member.key)) + (flag ? "" : " V");
            usage += is_required(member.key) ? " " + option : " [" + option + "]";
            std::string text;
            if (const Value* description = member.value.find("description"); description != nullptr && description->is_string())
                text = description->as_string();
            if (const std::string range = range_text(member.value); !range.empty() && text.find(" to ") == std::string::npos)
                text += " (" + range + ")";
            if (is_required(member.key)) text = "(required) " + text;
            rows.emplace_back(option, std::move(text));
        }
    }
    usage += " [--out OUT]\n";
    rows.emplace_back("--out OUT", "also render the corrected project to this WAV or AIFF file");
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    std::string text = usage + "\n" + std::string(spec->doc) + "\n\nOptions:\n";
    for (const auto& [option, description] : rows)
        text += "  " + option + std::string(width + 2 - option.size(), ' ') + description + "\n";
    return text;
}

Outcome detect(Console console, Opts opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest detect <audio> [--algorithm A] [--project P]");
    std::string audio = opts.words[1];
    const std::optional<std::string> given_project = take_str(opts, "project");
    // A stream has no folder to put the project in, and no file the project could name: it is
    // kept in a file beside the project, which must be given.
    const bool stream = is_stream(audio);
    if (stream && !given_project)
        return fail("detect " + audio + ": --project is required when the audio comes from a stream");
    const std::string project = given_project.value_or(audio + ".zandrel-vocrest");
    const std::optional<std::string> algorithm = take_str(opts, "algorithm");
    const std::optional<std::string> curves = take_str(opts, "export_curves");
    const std::optional<std::string> notes = take_str(opts, "export_notes");
    if (auto refused = refuse_unread("detect", opts, 2, option_names(opts), {"algorithm", "export_curves", "export_notes", "project"});
        !refused)
        return refused;
    // Every file the run writes is checked before the detection, which takes long.
    if (auto checked = check_detect_outputs(audio, project, {curves, notes}); !checked) return checked;
    std::optional<std::string> kept;
    const std::string given_audio = audio;
    if (stream) {
        auto copied = keep_stream(audio, project);
        if (!copied) return fail(std::move(copied).error());
        kept = *copied;
        audio = *copied;
    }
    // A failed run leaves no copy of the stream behind.
    struct KeptCopy {
        std::optional<std::string>& path;
        bool done = false;
        ~KeptCopy() {
            std::error_code error;
            if (path && !done) std::filesystem::remove(*path, error);
        }
    } kept_copy{kept};

    auto session = new_session();
    if (!session) return fail(std::move(session).error());
    session->project_path = project;

    auto imported = run_on(*session, "source.import",
                           Value::object({{"algorithm", algorithm ? Value(*algorithm) : Value()},
                                          {"path", Value(audio)}}));
    if (!imported) {
        if (!kept) return fail(std::move(imported).error());
        Error error = std::move(imported).error();
        error.message = naming_stream(std::move(error.message), *kept, given_audio);
        return fail(std::move(error));
    }
    if (const Value* warning = imported->find("warning"); warning != nullptr && warning->is_string()) {
        console.err << "zandrel-vocrest: warning: " << warning->as_string() << '\n';
        console.err.flush();
    }
    // The writes make and free many large texts and buffers: what they free stays in the heap
    // for the next ones, and the process ends soon after. The detection holds what it frees
    // only while it runs (a long take's stages would otherwise each add theirs to the peak).
    zandrel_vocrest_math::memory::hold_freed_memory_until_exit();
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
    kept_copy.done = true;
    return print(console, Value::object({{"import", std::move(*imported)}, {"project", Value(project)}}));
}

Outcome apply(Console console, Opts opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest apply <macro> --project P");
    const std::string_view command = macro_command(opts.words[1]);
    if (command.empty()) return fail(unknown_macro_text(opts.words[1]));
    const std::optional<std::string> project = take_str(opts, "project");
    if (!project) return fail("--project is required");
    const std::optional<std::string> out = take_str(opts, "out");
    // Every other option is a macro argument: one the macro has no member for is refused.
    std::vector<std::string> unknown;
    std::vector<std::string> known = {"out", "project"};
    if (const auto* spec = registry::find(command)) {
        for (const auto& [name, value] : opts.options)
            if (!takes_member(*spec, member_name(name))) unknown.push_back(name);
        for (const std::string& member : command_options(*spec)) known.emplace_back(option_name(member));
    }
    if (auto refused = refuse_unread("apply " + opts.words[1], opts, 2, unknown, known); !refused) return refused;

    std::vector<std::string> given;
    for (const auto& [name, value] : opts.options) given.push_back(name);
    Value args = macro_arguments(opts);
    auto held = lock_project(console, *project);
    auto session = open_session(project, ProjectUse::existing, &console);
    if (!session) return fail(std::move(session).error());
    // The render's file is checked before the correction is saved: a run that fails leaves
    // the project as it was.
    if (out)
        if (auto checked = util::check_output(session->document, session->project_path, *out, util::FileKind::audio);
            !checked)
            return fail(checked.error().to_error());
    auto applied = run_on(*session, command, std::move(args));
    if (!applied) {
        // A refusal names each option as it was typed ("`--intensity`"), not the member it reached.
        zandrel_vocrest_math::Error error = std::move(applied).error();
        for (const std::string& option : given) {
            const std::string member = "`" + std::string(member_name(option)) + "`";
            for (std::size_t at = error.message.find(member); at != std::string::npos; at = error.message.find(member, at))
                error.message.replace(at, member.size(), "`--" + option + "`");
        }
        return fail(std::move(error));
    }
    auto saved = run_on(*session, "file.save", Value::object());
    if (!saved) return fail(std::move(saved).error());
    held.reset();   // the render reads nothing of the file
    if (!out) return print(console, *applied);
    auto rendered = run_on(*session, "render", Value::object({{"out", Value(*out)}}));
    if (!rendered) return fail(std::move(rendered).error());
    return print(console, Value::object({{"macro", std::move(*applied)}, {"render", std::move(*rendered)}}));
}

Outcome batch(Console console, Opts opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest batch <recipe.json>");
    auto text = read_recipe(opts.words[1]);
    if (!text) return fail(std::move(text).error());
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) return fail(opts.words[1] + ": empty recipe");
    auto recipe = json::parse(*text);
    if (!recipe) return fail(std::move(recipe).error().caused(opts.words[1] + ": recipe is not JSON"));

    std::optional<std::string> project = take_str(opts, "project");
    const bool save_option = opts.options.erase("save") > 0;
    if (auto refused = refuse_unread("batch", opts, 2, option_names(opts), {"project", "save"}); !refused) return refused;
    bool save_member = false;
    const Value* list = &*recipe;
    if (const auto* object = recipe->if_object()) {
        if (auto refused = refuse_unknown_members(*recipe, {"commands", "project", "save"}, "recipe"); !refused)
            return refused;
        if (!project)
            if (const Value* named = object->find("project"); named != nullptr && named->is_string())
                project = named->as_string();
        if (const Value* save = object->find("save"); save != nullptr && save->is_bool()) save_member = save->as_bool();
        if (const Value* commands = object->find("commands")) list = commands;
    }
    if (!list->is_array()) return fail("recipe must be a list of commands");

    const auto held = project && (save_option || save_member) ? lock_project(console, *project) : nullptr;
    auto session = open_session(project);
    if (!session) return fail(std::move(session).error());
    // The items one by one, each through the registry: the first failure stops the batch and
    // says which item it was.
    const auto& items = list->as_array();
    Value printed = Value::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string position = "item " + std::to_string(i + 1) + " of " + std::to_string(items.size()) + ": ";
        // A misspelt member would be dropped silently ("arg" runs the command with no arguments).
        if (auto refused = refuse_unknown_members(items[i], {"args", "command"}, "batch item"); !refused) {
            Error error = std::move(refused).error();
            error.message = position + error.message;
            return fail(std::move(error));
        }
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
        lines.push_back(Value::object({{"kind", Value(std::string(zandrel_vocrest_math::front_end::name(info.kind)))},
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
