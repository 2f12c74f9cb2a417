// The entry of the tool: first-argument checks, parsing and dispatch on the first word.
#include "zandrel_vocrest_cli/cli.h"

#include <algorithm>
#include <iterator>

#include "zandrel_vocrest_cli/sessions.h"
#include "zandrel_vocrest_cli/workflows.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_nn/beat_this.h"

namespace zandrel_vocrest {

namespace registry = zandrel_vocrest_commands::registry;
using zandrel_vocrest_math::fail;

namespace {

constexpr std::size_t name_column = 40;

// The table of commands, or with `--json` an array of {"description", "name"} objects.
Outcome list_commands(Console console, const Opts& opts) {
    std::vector<std::string> unknown = option_names(opts);
    std::erase(unknown, "json");
    if (auto refused = refuse_unread("commands", opts, 1, unknown, {"json"}); !refused) return refused;
    if (opts.options.contains("json")) {
        std::vector<Value> rows;
        for (const auto& spec : registry::registry())
            rows.push_back(Value::object({{"description", Value(std::string(spec.doc))}, {"name", Value(std::string(spec.name))}}));
        return print(console, Value(std::move(rows)));
    }
    std::string text;
    for (const auto& spec : registry::registry()) {
        text += spec.name;
        if (spec.name.size() < name_column) text.append(name_column - spec.name.size(), ' ');
        text += ' ';
        text += spec.doc;
        text += '\n';
    }
    return write_out(console, text);
}

Outcome show_schema(Console console, const Opts& opts) {
    if (opts.words.size() < 2) return fail("usage: zandrel-vocrest schema <command>");
    const auto* spec = registry::find(opts.words[1]);
    if (spec == nullptr) return fail("unknown command " + opts.words[1]);
    if (auto refused = refuse_unread("schema", opts, 2, option_names(opts)); !refused) return refused;
    return print(console, spec->schema());
}

void write_usage(Console console) {
    console.err << usage_text();
    console.err.flush();
}

// What each action word does, for its `--help`.
constexpr std::pair<std::string_view, std::string_view> action_purposes[] = {
    {"apply", "Runs a macro over every note of the project and saves it; --out also renders the result."},
    {"batch", "Runs the commands of a recipe file in order on one project."},
    {"commands", "Lists every command with its description; --json prints them as a JSON array."},
    {"detect", "Detects the notes of an audio file into a new project beside it (or --project)."},
    {"export", "Renders the project to an audio file (the command export.audio)."},
    {"instances", "Lists the running editors and plug-ins that take commands."},
    {"render", "Renders the project's edited audio to a WAV or AIFF file."},
    {"schema", "Prints one command's JSON Schema: the arguments --args takes."},
};

// The action words of the first position, for a guess at a misspelt one.
const std::vector<std::string>& action_words() {
    static const std::vector<std::string> words = {"apply",  "batch",     "beat-model", "commands", "detect", "export",
                                                   "help",   "instances", "render",     "schema",   "version"};
    return words;
}

// The options that mean the same to every action: help itself and the project, save, args and
// instance options a help asked for in the middle of a command line carries.
const std::vector<std::string>& common_options() {
    static const std::vector<std::string> names = {"args", "help", "instance", "project", "save"};
    return names;
}

std::string unknown_word_text(std::string_view word) {
    return "unknown command " + std::string(word) + did_you_mean(word, action_words());
}

// The help of `--help` (empty topic) or of one action, macro or command. The general help
// refuses an option no action knows, as every action refuses it; an action's help leaves the
// action's own options to it.
Outcome write_help(Console console, const Opts& opts, std::string_view topic) {
    if (topic.empty()) {
        std::vector<std::string> unknown;
        for (const std::string& name : option_names(opts))
            if (std::find(common_options().begin(), common_options().end(), name) == common_options().end())
                unknown.push_back(name);
        if (auto refused = refuse_unread("help", opts, opts.words.size(), unknown, common_options()); !refused)
            return refused;
        return write_out(console, help_text());
    }
    // "apply <macro> --help" and "help apply <macro>": that macro's own options.
    if (topic == "apply") {
        const auto at = std::find(opts.words.begin(), opts.words.end(), "apply");
        if (at != opts.words.end() && at + 1 != opts.words.end()) {
            auto text = macro_help_text(*(at + 1));
            if (!text) return fail(std::move(text).error());
            return write_out(console, *text);
        }
    }
    if (auto text = action_help_text(topic)) return write_out(console, *text);
    write_usage(console);
    return fail(unknown_word_text(topic));
}

// "--help" or "-h" anywhere, or "help" as the first word: the topic is the action word, if any.
std::optional<std::string> help_topic(const Opts& opts) {
    if (!opts.words.empty() && opts.words.front() == "help") return opts.words.size() > 1 ? opts.words[1] : std::string();
    const auto asked = opts.options.find("help");
    if (asked == opts.options.end()) return std::nullopt;
    if (!opts.words.empty()) return opts.words.front();
    // "--help detect": the word was read as the option's value.
    return asked->second.is_string() ? asked->second.as_string() : std::string();
}

}  // namespace

std::optional<std::string> action_help_text(std::string_view action) {
    if (action.find('.') != std::string_view::npos) {
        const auto* spec = registry::find(action);
        if (spec == nullptr) return std::nullopt;
        const std::string name(action);
        return "Usage: zandrel-vocrest " + name + " [--args JSON] [--project P] [--save]\n" +
               "  zandrel-vocrest " + name + " --instance <pid|port|kind|any> [--args JSON]\n\n" + std::string(spec->doc) +
               "\n\nIts arguments: zandrel-vocrest schema " + name + "\n";
    }
    const auto purpose = std::find_if(std::begin(action_purposes), std::end(action_purposes),
                                      [&](const auto& row) { return row.first == action; });
    if (purpose == std::end(action_purposes)) return std::nullopt;
    const std::string text = "\n" + std::string(purpose->second) + "\n";
    // `export` has no line of its own in the usage text.
    if (action == "export") return "Usage: zandrel-vocrest export --project P --out OUT\n" + text;
    // The action's own lines of the usage text.
    std::string lines;
    const std::string_view usage = usage_text();
    const std::string start = "zandrel-vocrest " + std::string(action);
    for (std::size_t at = 0; at < usage.size();) {
        const std::size_t end = usage.find('\n', at);
        std::string_view line = usage.substr(at, end - at);
        at = end == std::string_view::npos ? usage.size() : end + 1;
        while (line.starts_with(' ')) line.remove_prefix(1);
        if (line == start || line.starts_with(start + " ")) lines += std::string(lines.empty() ? "Usage: " : "       ") + std::string(line) + "\n";
    }
    return lines + text;
}

Outcome main(Console console, std::span<const std::string> args) {
    if (!args.empty()) {
        const std::string& first = args.front();
        const bool version_asked = first == "--version" || first == "-V" || first == "version";
        if (version_asked || first == "beat-model") {
            // What follows is refused as every action refuses what it does not read.
            const Opts rest = parse_args(args.subspan(1));
            if (auto refused = refuse_unread(first, rest, 0, option_names(rest)); !refused) return refused;
        }
        if (version_asked) return write_out(console, version_line());
        if (first == "beat-model") {
            return write_out(console, "beat_this: " + zandrel_vocrest_nn::beat_this::default_model_origin() + '\n');
        }
    }
    Opts opts = parse_args(args);
    set_settings_files(settings_files_with_environment(opts.settings_files));
    if (auto topic = help_topic(opts)) return write_help(console, opts, *topic);
    if (opts.words.empty()) {
        // As other tools do: the usage, and a failure, so that a script that lost its words stops.
        write_usage(console);
        return fail("no action given");
    }
    const std::string word = opts.words.front();
    const bool dotted = word.find('.') != std::string::npos;
    if (dotted && opts.options.contains("instance")) return run_remote(console, word, std::move(opts));

    if (word == "apply") return apply(console, std::move(opts));
    if (word == "batch") return batch(console, std::move(opts));
    if (word == "detect") return detect(console, std::move(opts));
    if (word == "render") return run_command(console, "render", std::move(opts));
    if (word == "export") return run_command(console, "export.audio", std::move(opts));
    if (word == "commands") return list_commands(console, opts);
    if (word == "schema") return show_schema(console, opts);
    if (word == "instances") return instances(console, std::move(opts));
    if (dotted) return run_command(console, word, std::move(opts));
    write_usage(console);
    return fail(unknown_word_text(word));
}

int run_process(Console console, std::span<const std::string> args) {
    Outcome outcome = main(console, args);
    if (outcome) return 0;
    console.err << error_text(outcome.error());
    console.err.flush();
    return 1;
}

}  // namespace zandrel_vocrest
