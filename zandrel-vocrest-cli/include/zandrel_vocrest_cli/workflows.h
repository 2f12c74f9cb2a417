// The prepared actions of the command-line tool and its remote path: `detect` (an audio file
// into a new project), `apply` (a correction macro on a project, optionally rendered), `batch`
// (a recipe of commands on one session), `instances` (the running instances) and `run_remote`
// (one command on a running instance). Each prints its result and returns success or an error.
#pragma once

#include <string>
#include <string_view>

#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest {

Outcome detect(Console console, Opts opts);
Outcome apply(Console console, Opts opts);
Outcome batch(Console console, Opts opts);
Outcome instances(Console console, Opts opts);
Outcome run_remote(Console console, std::string_view name, Opts opts);

/// The macro's arguments of `apply`: every option left in `opts` (which is emptied), with
/// `intensity`, `drift`, `raise` and `lower` renamed to `intensity_pct`, `drift_pct`,
/// `raise_quiet_pct` and `lower_loud_pct`.
Value macro_arguments(Opts& opts);

/// The command of a macro word of `apply` ("correct-pitch" gives "macro.correct_pitch"), or
/// empty for a word that names none.
std::string_view macro_command(std::string_view word);

/// "unknown macro {word}", with the nearest macro word when one is near enough.
std::string unknown_macro_text(std::string_view word);

/// The help of `apply <macro> --help`: the macro's usage line, its description and each of its
/// options as typed (`--intensity`, not `intensity_pct`) with its description, range and whether
/// it must be given; the unknown-macro error for a word that names none.
zandrel_vocrest_math::Result<std::string> macro_help_text(std::string_view word);

}  // namespace zandrel_vocrest
