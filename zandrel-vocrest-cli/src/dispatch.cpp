// The entry of the tool: first-argument checks, parsing and dispatch on the first word.
#include "zandrel_vocrest_cli/cli.h"

#include "zandrel_vocrest_cli/sessions.h"
#include "zandrel_vocrest_cli/workflows.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_nn/beat_this.h"

namespace zandrel_vocrest {

namespace registry = zandrel_vocrest_commands::registry;
using zandrel_vocrest_math::fail;

namespace {

constexpr std::size_t name_column = 40;

Outcome list_commands(Console console, const Opts& opts) {
    if (auto refused = refuse_unread("commands", opts, 1, option_names(opts)); !refused) return refused;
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

}  // namespace

Outcome main(Console console, std::span<const std::string> args) {
    if (!args.empty()) {
        const std::string& first = args.front();
        if (first == "--version" || first == "-V" || first == "version") {
            return write_out(console, version_line());
        }
        if (first == "beat-model") {
            return write_out(console, "beat_this: " + zandrel_vocrest_nn::beat_this::default_model_origin() + '\n');
        }
    }
    Opts opts = parse_args(args);
    set_settings_files(settings_files_with_environment(opts.settings_files));
    if (opts.words.empty()) {
        write_usage(console);
        return {};
    }
    const std::string word = opts.words.front();
    const bool dotted = word.find('.') != std::string::npos;
    if (dotted && opts.options.contains("instance")) return run_remote(console, word, std::move(opts));

    if (word == "help") {
        if (auto refused = refuse_unread("help", opts, 1, option_names(opts)); !refused) return refused;
        write_usage(console);
        return {};
    }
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
    return fail("unknown command " + word);
}

int run_process(Console console, std::span<const std::string> args) {
    Outcome outcome = main(console, args);
    if (outcome) return 0;
    console.err << error_text(outcome.error());
    console.err.flush();
    return 1;
}

}  // namespace zandrel_vocrest
