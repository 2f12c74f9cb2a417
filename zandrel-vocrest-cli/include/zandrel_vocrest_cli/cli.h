// The command-line tool `zandrel-vocrest`: one invocation runs one command, a batch, a
// workflow (detect, apply, render, export) or an inspection, locally on a session made for
// the run or on a running instance. `main` parses the arguments into `Opts`, records the
// settings files and dispatches on the first positional word.
//
// Every action writes its result to the console's `out` (pretty JSON) and the usage text to
// its `err`; a failure comes back as an `Error` that `error_text` renders. One thread.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_math/version.h"

namespace zandrel_vocrest {

using zandrel_vocrest_json::Value;
using zandrel_vocrest_math::Error;
using Outcome = zandrel_vocrest_math::Result<void>;

/// The program's version and build date, fixed when it is built.
inline constexpr std::string_view version = zandrel_vocrest_math::version::number;
inline constexpr std::string_view build_date = zandrel_vocrest_math::version::build_date;

/// Where one invocation writes: results to `out`, the usage text to `err`.
struct Console {
    std::ostream& out;
    std::ostream& err;
};

/// The parsed process arguments. Every action takes it by value and consumes what it needs.
struct Opts {
    std::vector<std::string> words;          // positional words in order; the first is the action
    std::map<std::string, Value> options;    // every `--name` but `--settings`, dashes as "_"
    std::vector<std::string> settings_files; // the values of `--settings`, in order
};

/// The usage text: nine lines, each ended by "\n".
std::string_view usage_text();
/// What `--help`, `-h` and `help` print on standard output: "Usage: " and the usage text, a
/// line of purpose and the options.
std::string help_text();
/// What `<action> --help` (or `help <action>`) prints: the action's usage lines and what it
/// does; for a command of the registry its description and where its arguments are shown.
/// None for a word that names no action or command.
std::optional<std::string> action_help_text(std::string_view action);
/// "zandrel-vocrest 0.6.3 (2026-12-11)\n"
std::string version_line();

/// Reads the arguments (the program's name excluded) into `Opts`: an argument of two or more
/// characters starting with "--" (or "-h", which is `--help`) is an option, whose value follows
/// "=" in the same argument ("--out=x.wav") or is the next argument when that is no option; a value reads as JSON when it is one complete JSON value, else as a string;
/// without one the option holds true. A later option replaces an earlier one of its name.
Opts parse_args(std::span<const std::string> args);

/// The settings files of every session made in this process: `from_args` followed by
/// `ZANDREL_VOCREST_SETTINGS` when that is set and not empty. Set by `main` before any action.
void set_settings_files(std::vector<std::string> files);
const std::vector<std::string>& settings_files();
std::vector<std::string> settings_files_with_environment(std::vector<std::string> from_args);

/// The whole invocation: first-argument checks, parsing, settings files, dispatch.
Outcome main(Console console, std::span<const std::string> args);

/// What the end of the process writes for a failure: "Error: {message}", then, with causes,
/// a blank line, "Caused by:" and the causes (indented four spaces, or numbered when there are
/// several), and a final "\n".
std::string error_text(const Error& error);

/// Runs `main` and turns its outcome into the exit status (0, or 1 after `error_text` on `err`).
int run_process(Console console, std::span<const std::string> args);

}  // namespace zandrel_vocrest
