// Argument parsing, the settings files of the process, and the fixed texts of the tool.
#include "zandrel_vocrest_cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "zandrel_vocrest_json/reader.h"

namespace zandrel_vocrest {

namespace {

// A lone "-" or a negative number such as "-5" is no option, so it can follow one as its value:
// `--out -` names standard output. A bare "--" does count as an option, with an empty name.
bool is_option(std::string_view arg) { return (arg.size() >= 2 && arg.substr(0, 2) == "--") || arg == "-h"; }

// Both spellings meet in one key: `--export-curves` and `--export_curves` are stored as
// "export_curves".
std::string converted_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '-') c = '_';
    return out;
}

// The option value as JSON when the text is one complete JSON value, else as a string.
Value option_value(const std::string& text) {
    // "480" becomes a number and "true" a boolean, while "take.wav" does not parse and stays text.
    // Text that happens to be valid JSON needs its own quotes to remain a string.
    auto parsed = zandrel_vocrest_json::parse(text);
    if (parsed) return std::move(*parsed);
    return Value(text);
}

// The list is created at the first call and lives until the process ends, so references to it stay
// valid; setting new files replaces its contents in place.
std::vector<std::string>& settings_files_store() {
    static std::vector<std::string> files;
    return files;
}

}  // namespace

// The view points at a string literal and never dangles. `help_text` rewrites this text by its
// shape: every line ends in a newline and every line after the first starts with two spaces. Keep
// both when adding a form.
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

std::string help_text() {
    // The usage text's forms as "Usage:" and "or:" lines, the synopsis shape man pages read.
    std::string forms = "Usage: ";
    // The prefix goes in after each newline, in front of the next form's own two spaces.
    for (char c : usage_text()) {
        forms += c;
        if (c == '\n') forms += "   or:";
    }
    // The final newline also got a prefix, with no form behind it; this cuts those six characters
    // off.
    forms.resize(forms.size() - std::string_view("   or:").size());
    // Dropping one of the two spaces makes the prefix seven characters wide, the same as "Usage:
    // ", so the forms line up. The replacement no longer matches the pattern, so searching again
    // from the same place ends.
    for (std::size_t at = 0; (at = forms.find("   or:  ", at)) != std::string::npos;) forms.replace(at, 8, "   or: ");
    // An instance is chosen by its kind too (standalone, vst3, clap, ara).
    for (std::size_t at = 0; (at = forms.find("<pid|port|any>", at)) != std::string::npos;)
        forms.replace(at, 14, "<pid|port|kind|any>");
    return forms +
           "\n"
           "Corrects recorded voice note by note: detects the notes of a recording into a project, runs the\n"
           "editor's named commands on it and renders the result.\n"
           "\n"
           "Options:\n"
           "  --project P     the project file a command reads; an undoable command (an edit) run with\n"
           "                  --project always saves it afterwards\n"
           "  --save          save the project after any command, a read or a setting too\n"
           "  --args JSON     the command's arguments; `zandrel-vocrest schema <command>` shows them,\n"
           "                  and each member may also be given as an option (--position 480)\n"
           "  --settings F    a tuning settings file (may be repeated)\n"
           "  --instance SEL  send the command to a running editor or plug-in: pid, port, kind or any\n"
           "  --opt=value     the same as --opt value\n"
           "  -h, --help      this text; `zandrel-vocrest <action> --help` for one action\n"
           "  -V, --version   the version\n"
           "\n"
           "Options of the actions:\n"
           "  --out OUT          render, export, apply: the WAV or AIFF file written (- for standard output)\n"
           "  --algorithm A      detect: auto (the default), melodic, universal, percussive,\n"
           "                     percussive_pitched, poly_sustain or poly_decay\n"
           "  --export-curves F  detect: also write the pitch curves as JSON\n"
           "  --export-notes F   detect: also write the notes as JSON\n"
           "  --intensity N      apply correct-pitch: Pitch Center correction, 0 to 100 percent (required)\n"
           "  --drift N          apply correct-pitch: Pitch Drift correction, 0 to 100 percent\n"
           "  --raise N, --lower N\n"
           "                     apply level: how far quiet notes are raised and loud ones lowered,\n"
           "                     0 to 100 percent\n"
           "  `zandrel-vocrest apply <macro> --help` lists every option of one macro.\n"
           "\n"
           "`zandrel-vocrest commands` lists every command with its description.\n";
}

std::string version_line() {
    return "zandrel-vocrest " + std::string(version) + " (" + std::string(build_date) + ")\n";
}

// Parsing never fails; unknown names are kept for the actions to refuse. `render --project p
// --save` gives the word "render", project "p" and save true. A flag directly before a word takes
// that word as its value, so flags belong at the end or before another option.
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
        // "-h" is mapped by hand because cutting two characters would leave it without a name.
        std::string_view name = arg == "-h" ? std::string_view("help") : std::string_view(arg).substr(2);
        // "--name=value" carries its value in the same argument.
        std::optional<std::string> value;
        // Only the first "=" splits, so later ones stay in the value: `--out=a=b` gives "a=b". The
        // value is taken before the name is shortened, since both are cut from the same view.
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        } else if (i + 1 < args.size() && !is_option(args[i + 1])) {
            value = args[i + 1];
            ++i;
        }
        // Steps past the option itself; a value taken from the next argument was already counted
        // above.
        ++i;
        // Paths are kept as typed, never read as JSON, and repeats add up instead of replacing
        // each other. Without a value the option adds nothing.
        if (name == "settings") {
            if (value) opts.settings_files.push_back(*value);
        } else {
            // `--drift 10 --drift 20` leaves 20; a plain insert would keep the first.
            opts.options.insert_or_assign(converted_name(name), value ? option_value(*value) : Value(true));
        }
    }
    return opts;
}

void set_settings_files(std::vector<std::string> files) { settings_files_store() = std::move(files); }

const std::vector<std::string>& settings_files() { return settings_files_store(); }

// The environment's file comes last: `--settings a --settings b` with the variable set to c gives
// a, b, c. Sessions push the layers in this order.
std::vector<std::string> settings_files_with_environment(std::vector<std::string> from_args) {
    if (const char* env = std::getenv("ZANDREL_VOCREST_SETTINGS"); env != nullptr && *env != '\0')
        from_args.emplace_back(env);
    return from_args;
}

// One cause is only indented, several are numbered from 0. The message "cannot open" with the
// cause "no file" gives "Error: cannot open", a blank line, "Caused by:" and "    no file".
std::string error_text(const Error& error) {
    std::string text = "Error: " + error.message;
    if (!error.causes.empty()) {
        text += "\n\nCaused by:";
        const bool several = error.causes.size() > 1;
        // Matches the width of what precedes a cause's first line: five digits, a colon and a
        // space make 7, the plain indent 4. Change them together.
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
            // A cause may span several lines; the padding after each newline keeps the later ones
            // under the first.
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
