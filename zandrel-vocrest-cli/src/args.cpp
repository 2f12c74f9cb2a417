// Argument parsing, the settings files of the process, and the fixed texts of the tool.
#include "zandrel_vocrest_cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "zandrel_vocrest_json/reader.h"

namespace zandrel_vocrest {

namespace {

bool is_option(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

std::string converted_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '-') c = '_';
    return out;
}

// The option value as JSON when the text is one complete JSON value, else as a string.
Value option_value(const std::string& text) {
    auto parsed = zandrel_vocrest_json::parse(text);
    if (parsed) return std::move(*parsed);
    return Value(text);
}

std::vector<std::string>& settings_files_store() {
    static std::vector<std::string> files;
    return files;
}

}  // namespace

std::string_view usage_text() {
    return "zandrel-vocrest <family.command> [--args JSON] [--project P] [--save]\n"
           "  zandrel-vocrest batch <recipe.json> [--project P] [--save]\n"
           "  zandrel-vocrest detect <audio> [--algorithm A] [--project P] [--export-curves F] [--export-notes F]\n"
           "  zandrel-vocrest render --project P --out OUT\n"
           "  zandrel-vocrest apply <correct-pitch|quantize-time|level|random> --project P [--intensity N] [--drift N] [--out OUT]\n"
           "  zandrel-vocrest commands\n"
           "  zandrel-vocrest schema <command>\n"
           "  zandrel-vocrest instances\n"
           "  zandrel-vocrest <family.command> --instance <pid|port|any> [--args JSON]\n";
}

std::string version_line() {
    return "zandrel-vocrest " + std::string(version) + " (" + std::string(build_date) + ")\n";
}

Opts parse_args(std::span<const std::string> args) {
    Opts opts;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        if (!is_option(arg)) {
            opts.words.push_back(arg);
            ++i;
            continue;
        }
        const std::string_view name = std::string_view(arg).substr(2);
        const bool has_value = i + 1 < args.size() && !is_option(args[i + 1]);
        if (name == "settings") {
            if (has_value) opts.settings_files.push_back(args[i + 1]);
        } else {
            opts.options.insert_or_assign(converted_name(name), has_value ? option_value(args[i + 1]) : Value(true));
        }
        i += has_value ? 2 : 1;
    }
    return opts;
}

void set_settings_files(std::vector<std::string> files) { settings_files_store() = std::move(files); }

const std::vector<std::string>& settings_files() { return settings_files_store(); }

std::vector<std::string> settings_files_with_environment(std::vector<std::string> from_args) {
    if (const char* env = std::getenv("ZANDREL_VOCREST_SETTINGS"); env != nullptr && *env != '\0')
        from_args.emplace_back(env);
    return from_args;
}

std::string error_text(const Error& error) {
    std::string text = "Error: " + error.message;
    if (!error.causes.empty()) {
        text += "\n\nCaused by:";
        const bool several = error.causes.size() > 1;
        const std::string continuation(several ? 7 : 4, ' ');
        for (std::size_t index = 0; index < error.causes.size(); ++index) {
            text += '\n';
            if (several) {
                char number[32];
                std::snprintf(number, sizeof number, "%5zu: ", index);
                text += number;
            } else {
                text += "    ";
            }
            for (char c : error.causes[index]) {
                text += c;
                if (c == '\n') text += continuation;
            }
        }
    }
    text += '\n';
    return text;
}

}  // namespace zandrel_vocrest
