/*
 * Runs the settings commands against the session's layers and lists them as command entries.
 * Reading goes through the session's effective settings, a step that can fail and whose error is
 * passed on. Setting one value and loading a file differ only in how they build a layer; both then
 * push it and answer with the hash of the settings that result. Resetting drops the layers first
 * and reads the settings afterwards, so its hash describes the state left behind.
 */
#include "zandrel_vocrest_commands/cmd_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

using tuning_settings::Settings;

// Hash and JSON come from the same settings value, so they describe the same state.
CmdResult<Value> dump(Session& session, NoArgs) {
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    return Value::object({{"hash", settings->hash()},
                          {"rules", session.document.rules},
                          {"settings", settings->to_json()}});
}

CmdResult<Value> diff(Session& session, NoArgs) {
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    // The effective settings come first and the rule set's defaults second. When there is no
    // difference, an empty object stands in, so "diff" is present in every successful answer.
    auto difference = tuning_settings::diff_json(settings->to_json(), Settings::for_rules(session.document.rules).to_json());
    return Value::object({{"diff", difference ? std::move(*difference) : Value::object()},
                          {"rules", session.document.rules}});
}

// The order matters: the layer is pushed before the effective settings are read, so the hash
// includes it. A refused push returns at once and reports no hash.
CmdResult<Value> push_and_report(Session& session, Value layer, const std::string& path) {
    auto pushed = session.push_settings_layer(std::move(layer));
    if (!pushed) return cmd_fail(std::move(pushed).error());
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    return Value::object({{"hash", settings->hash()}, {"path", path}});
}

CmdResult<Value> set(Session& session, Set args) {
    // Only the value is moved out; the path is still needed for the report.
    auto layer = tuning_settings::layer_at(args.path, std::move(args.value));
    if (!layer) return cmd_fail(std::move(layer).error());
    return push_and_report(session, std::move(*layer), args.path);
}

CmdResult<Value> load(Session& session, Load args) {
    auto layer = tuning_settings::read_layer(args.path);
    if (!layer) return cmd_fail(std::move(layer).error());
    auto reported = push_and_report(session, std::move(*layer), args.path);
    // Errors from pushing or re-reading know nothing of the file, so its path is attached here. A
    // read error above is passed on as it comes.
    if (!reported) return cmd_fail(tuning_settings::in_file(args.path, std::move(reported).error()));
    return reported;
}

CmdResult<Value> reset(Session& session, NoArgs) {
    // Must precede the read below, or the hash would still describe the dropped layers.
    session.reset_settings();
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    return Value::object({{"hash", settings->hash()}});
}

}  // namespace

std::vector<CommandSpec> specs() {
    return {
        cmd<NoArgs>("settings.dump",
                    "The effective detection, macro, render and harmony settings as JSON: the defaults of the "
                    "project's rule set with the overlay laid over them.",
                    dump, false),
        cmd<NoArgs>("settings.diff", "Only the settings that differ from the defaults of the project's rule set.",
                    diff, false),
        cmd<Set>("settings.set",
                 "Sets one setting by its dotted path, e.g. `detect.segment.boundary.threshold`. An unknown field is "
                 "refused with its name.",
                 set, false),
        cmd<Load>("settings.load",
                  "Lays a settings file (a JSON object naming only the fields it changes) over the current settings.",
                  load, false),
        cmd<NoArgs>("settings.reset",
                    "Drops the overlay: every setting returns to the defaults of the project's rule set.", reset,
                    false),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_settings
