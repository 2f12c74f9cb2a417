/*
 * Gathers the command entries of the families into one sorted table and carries a command from its
 * name to its result. `execute` looks the name up and hands the entry to `run`, which checks the
 * output files, keeps what a roll-back needs, calls the handler through `guarded`, and then either
 * restores the document or commits the undo step, settles the tempo origin and logs the name.
 * `execute_batch` goes through the same path item by item. The state they share is the session,
 * above all its document and undo stack, and the order of the steps in `run` matters.
 */
#include "zandrel_vocrest_commands/registry.h"

#include <algorithm>
#include <exception>
#include <new>

#include "zandrel_vocrest_commands/cmd_ara.h"
#include "zandrel_vocrest_commands/cmd_assign.h"
#include "zandrel_vocrest_commands/cmd_chords.h"
#include "zandrel_vocrest_commands/cmd_edit.h"
#include "zandrel_vocrest_commands/cmd_export.h"
#include "zandrel_vocrest_commands/cmd_file.h"
#include "zandrel_vocrest_commands/cmd_host.h"
#include "zandrel_vocrest_commands/cmd_instance.h"
#include "zandrel_vocrest_commands/cmd_keys.h"
#include "zandrel_vocrest_commands/cmd_macro.h"
#include "zandrel_vocrest_commands/cmd_note.h"
#include "zandrel_vocrest_commands/cmd_options.h"
#include "zandrel_vocrest_commands/cmd_scale.h"
#include "zandrel_vocrest_commands/cmd_selection.h"
#include "zandrel_vocrest_commands/cmd_settings.h"
#include "zandrel_vocrest_commands/cmd_sound.h"
#include "zandrel_vocrest_commands/cmd_source.h"
#include "zandrel_vocrest_commands/cmd_tempo.h"
#include "zandrel_vocrest_commands/cmd_track.h"
#include "zandrel_vocrest_commands/cmd_transport.h"
#include "zandrel_vocrest_commands/cmd_view.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_model/document_check.h"

namespace zandrel_vocrest_commands::registry {

namespace {

using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoOrigin;

// Takes the entries by value, so the temporary list of a family is moved through without copying
// the entries. Their order is kept, which the stable sort relies on.
void append(std::vector<CommandSpec>& table, std::vector<CommandSpec> entries) {
    for (CommandSpec& entry : entries) table.push_back(std::move(entry));
}

std::vector<CommandSpec> build() {
    std::vector<CommandSpec> table;
    // Saves reallocations only; the table still grows if the families bring more entries.
    table.reserve(217);
    // The collection order of the families; the sort below is stable.
    append(table, cmd_source::specs());
    append(table, cmd_note::specs());
    append(table, cmd_macro::specs());
    append(table, cmd_selection::specs());
    append(table, cmd_scale::specs());
    append(table, cmd_tempo::specs());
    append(table, cmd_chords::specs());
    append(table, cmd_keys::specs());
    append(table, cmd_track::specs());
    append(table, cmd_file::specs());
    append(table, cmd_export::specs());
    append(table, cmd_view::specs());
    append(table, cmd_transport::specs());
    append(table, cmd_options::specs());
    append(table, cmd_host::specs());
    append(table, cmd_sound::specs());
    append(table, cmd_assign::specs());
    append(table, cmd_edit::specs());
    append(table, cmd_settings::specs());
    append(table, cmd_instance::specs());
    append(table, cmd_ara::specs());
    // Should two entries share a name, the one from the family appended earlier stays in front and
    // is the one `find` returns. `markdown_reference` also needs this order, since it starts a new
    // heading whenever the family changes.
    std::stable_sort(table.begin(), table.end(),
                     [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
    return table;
}

// The tempo map as a command found it, to tell afterwards whether the command changed it.
struct TempoSeen {
    std::uint32_t sample_rate;
    std::vector<zandrel_vocrest_model::TempoPoint> points;
    double bpm;
    bool free;
    std::optional<TempoOrigin> origin;

    // Copies the values, points included, because the handler writes to the same map that is
    // passed in here.
    explicit TempoSeen(const TempoMap& map)
        : sample_rate(map.sample_rate), points(map.points), bpm(map.bpm), free(map.free), origin(map.stored_origin) {}

    // The map itself (its origin aside) was written. Compared as floats: a NaN tempo always
    // counts as a change.
    bool map_differs(const TempoMap& map) const {
        if (map.sample_rate != sample_rate || !(map.bpm == bpm) || map.free != free) return true;
        // Also guards the loop, which reads both lists with one index.
        if (map.points.size() != points.size()) return true;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!(map.points[i].beat == points[i].beat) || !(map.points[i].sample == points[i].sample)) return true;
        return false;
    }
    // Counts a changed origin as well, unlike `map_differs`. `run` uses this one to decide on the
    // origin and the narrower one for the host's tempo flag.
    bool differs(const TempoMap& map) const { return map.stored_origin != origin || map_differs(map); }
};

// Runs the handler; an exception becomes a failure and sets `threw`.
CmdResult<Value> guarded(const CommandSpec& spec, Session& session, Value args, bool& threw) {
    // An error the handler returns passes through with `threw` still false; only an exception sets
    // it. `run` needs the difference to decide whether a command that is not undoable has its
    // document put back. `bad_alloc` is caught first because it derives from `std::exception` and
    // would otherwise end up in the general branch.
    try {
        return spec.handler(session, std::move(args));
    } catch (const std::bad_alloc&) {
        threw = true;
        return failed("out of memory");
    } catch (const std::exception& error) {
        threw = true;
        return failed(error.what());
    } catch (...) {
        threw = true;
        return failed("the command failed unexpectedly");
    }
}

}  // namespace

const std::vector<CommandSpec>& registry() {
    // A local static is built by the first caller while others wait. If `build` throws, the table
    // counts as not built and the next call tries again.
    static const std::vector<CommandSpec> table = build();
    return table;
}

const CommandSpec* find(std::string_view name) {
    // A plain search from the front, by exact name. The pointer stays valid for the rest of the
    // program's run, as the table is constant once built.
    for (const CommandSpec& spec : registry())
        if (spec.name == name) return &spec;
    return nullptr;
}

Changes changes_of(std::string_view name) {
    const CommandSpec* spec = find(name);
    return spec == nullptr ? Changes::nothing : spec->changes;
}

bool needs_render(std::string_view name) {
    const CommandSpec* spec = find(name);
    return spec != nullptr && spec->needs_render();
}

bool needs_redraw(std::string_view name) {
    const CommandSpec* spec = find(name);
    return spec != nullptr && spec->needs_redraw();
}

FrontEnd front_end(std::string_view name) {
    const CommandSpec* spec = find(name);
    return spec == nullptr ? FrontEnd::none : spec->front_end;
}

CmdResult<Value> execute(Session& session, std::string_view name, Value args) {
    const CommandSpec* spec = find(name);
    // An unknown name ends here, before a snapshot is taken or a log line written.
    if (spec == nullptr) return cmd_fail(CmdError::unknown_command(std::string(name)));
    return run(session, *spec, std::move(args));
}

CmdResult<void> check_args(std::string_view name, const Value& args) {
    const CommandSpec* spec = find(name);
    if (spec == nullptr) return cmd_fail(CmdError::unknown_command(std::string(name)));
    if (spec->read_args == nullptr) return {};
    // The record that was read is thrown away; only whether the arguments fit is of interest.
    if (auto read = spec->read_args(args); !read) return invalid_args(spec->name, std::move(read).error());
    return {};
}

CmdResult<void> check_outputs(const Session& session, const CommandSpec& spec, const Value& args) {
    if (spec.outputs == nullptr) return {};
    for (const auto& member : spec.outputs(args)) {
        const auto kind = util::file_kind_called(member.kind);
        // An entry whose marked member has an unknown kind fails the command instead of going
        // unchecked.
        if (!kind) return failed(std::string(spec.name) + ": `" + std::string(member.key) + "` names no kind of file");
        // The first refused path ends the loop, and its error is returned as it is.
        if (auto checked = util::check_marked_output(session.document, session.project_path, member.path, *kind);
            !checked)
            return checked;
    }
    return {};
}

CmdResult<Value> run(Session& session, const CommandSpec& command, Value args) {
    const CommandSpec* spec = &command;
    const std::string_view name = spec->name;
    // Nothing a command writes lands on the project's own files, whoever runs it.
    if (auto checked = check_outputs(session, *spec, args); !checked) return cmd_fail(std::move(checked).error());

    // What a failure must put back. An undoable command's snapshot joins the history before the
    // body runs and leaves it again when the body fails. A command that is not undoable gets a
    // cheap copy of the document (its note lists are shared) in case its body throws half way.
    std::optional<TempoSeen> tempo_before;
    std::optional<zandrel_vocrest_model::TimeSignatureMap> signatures_before;
    std::optional<Document> saved_document;
    std::optional<PendingUndo> pending;
    // These copies allocate, so they can throw before the command has begun. `begin_undo` comes
    // after the two others, so that a failure in one of them leaves no open step in the history.
    // Afterwards exactly one of `pending` and `saved_document` is filled.
    try {
        tempo_before.emplace(session.document.tempo);
        signatures_before.emplace(session.document.time_signatures);
        if (spec->undoable())
            pending.emplace(session.begin_undo(std::string(name)));
        else
            saved_document = session.document;
    } catch (...) {
        return failed("out of memory");
    }

    bool threw = false;
    auto result = guarded(*spec, session, std::move(args), threw);
    // An undoable command is rolled back for a returned error and an exception alike. Any other
    // command gets its document back only after an exception; when it returns an error, the
    // document stays as the handler left it. `saved_document` is filled whenever `pending` is not,
    // so reading it here is valid.
    if (!result) {
        if (pending)
            session.cancel_undo(std::move(*pending));
        else if (threw)
            session.document = std::move(*saved_document);
        return result;
    }

    if (pending) {
        // A body that made a number the project file cannot hold (an offset grown past the
        // float range) fails, and the session stays as it was.
        auto savable = zandrel_vocrest_model::check_change_savable(session.document, session.undo_stack.back().document);
        // Compares the edited document with the snapshot that `begin_undo` put on top of the undo
        // stack, so the handler must leave that entry on top. The check has to come before
        // `commit_undo`, which uses up `pending` and with it the way back.
        if (!savable) {
            session.cancel_undo(std::move(*pending));
            return failed(std::move(savable).error());
        }
        session.commit_undo(std::move(*pending));
    }
    auto& tempo = session.document.tempo;
    // A command that writes the project map or the time signatures ends their following of the
    // host; the commands that settle the origin themselves (opening, undo, the host's own
    // context) set these flags as they need.
    if (spec->tempo != TempoEffect::keeps_origin) {
        // The two flags are judged apart: a command that changes only the time signatures clears
        // `meter` and leaves `tempo` as it was. Changing only the stored origin clears neither.
        if (tempo_before->map_differs(tempo)) session.document.host_context.tempo = false;
        if (session.document.time_signatures != *signatures_before) session.document.host_context.meter = false;
    }
    // With `by_change`, writing 120 bpm over 120 bpm with all else equal keeps the stored origin,
    // while going from 120 to 90 makes it `user`. `makes_user` sets it even when the map is the
    // same as before.
    switch (spec->tempo) {
        case TempoEffect::makes_user: tempo.stored_origin = TempoOrigin::user; break;
        case TempoEffect::keeps_origin: break;
        case TempoEffect::by_change:
            if (tempo_before->differs(tempo)) tempo.stored_origin = TempoOrigin::user;
            break;
    }
    try {
        // Failed commands have returned by now, so the log holds names of successful runs only.
        session.command_log.emplace_back(name);
    } catch (...) {
        // The command has run; only its log line is lost.
    }
    return result;
}

CmdResult<std::vector<Value>> execute_batch(Session& session, std::span<const Value> items) {
    std::vector<Value> results;
    results.reserve(items.size());
    for (const Value& item : items) {
        const Value* command = item.find("command");
        // A malformed item is noticed only when its turn comes, after the items before it have
        // run.
        if (command == nullptr || !command->is_string()) return invalid_args("batch item needs \"command\"");
        const Value* args = item.find("args");
        // Each item is a full `execute` with its own snapshot and log line, so the batch is not
        // one undo step. An item without `args` passes a default-made value.
        auto result = execute(session, command->as_string(), args != nullptr ? *args : Value());
        // The results collected so far are dropped; the caller receives just the error.
        if (!result) return cmd_fail(std::move(result).error());
        results.push_back(std::move(*result));
    }
    return results;
}

Value describe_all() {
    zandrel_vocrest_json::Array entries;
    for (const CommandSpec& spec : registry())
        entries.push_back(Value::object(
            {{"doc", spec.doc}, {"name", spec.name}, {"schema", spec.schema()}, {"undoable", spec.undoable()}}));
    return Value(std::move(entries));
}

std::string markdown_reference() {
    std::string out =
        "# Zandrel - Vocrest command reference\n\nGenerated from the command registry by `zandrel-vocrest-harness "
        "docs`. Every command is reachable from the UI, the `zandrel-vocrest` command line (`zandrel-vocrest "
        "<command> --args '{...}'` or one `--name value` flag per argument) and the MCP server (the tool name is the "
        "command name with `.` replaced by `_`). Commands marked undoable are recorded for undo.\n";
    std::string_view previous_family;
    bool first = true;
    for (const CommandSpec& spec : registry()) {
        // The family is the text ahead of the first dot: `edit.undo` gives `edit`. A name without
        // a dot is its own family, since `find` then returns `npos` and `substr` takes the whole
        // name.
        const std::string_view family = spec.name.substr(0, spec.name.find('.'));
        // `first` forces a heading for the first entry even if its family were empty, which would
        // equal the initial `previous_family`.
        if (first || family != previous_family) {
            out += "\n## ";
            out += family;
            out += '\n';
        }
        first = false;
        previous_family = family;
        out += "\n### `";
        out += spec.name;
        out += '`';
        if (spec.undoable()) out += " (undoable)";
        out += "\n\n";
        out += spec.doc;
        out += '\n';
        const Value schema = spec.schema();
        const Value* properties = schema.find("properties");
        // The heading and the text are already written, so such an entry just has no argument
        // list.
        if (properties == nullptr || !properties->is_object()) continue;
        // Gathered up front so that each property can be looked up by name; items of the list that
        // are no strings are passed over.
        std::vector<std::string> required;
        if (const Value* list = schema.find("required"); list != nullptr && list->is_array())
            for (const Value& name : list->as_array())
                if (name.is_string()) required.push_back(name.as_string());
        out += '\n';
        for (const auto& property : properties->as_object()) {
            out += "- `" + property.key + '`';
            if (std::find(required.begin(), required.end(), property.key) != required.end()) out += " (required)";
            const Value* description = property.value.find("description");
            if (description != nullptr && description->is_string() && !description->as_string().empty()) {
                std::string text = description->as_string();
                // A line break inside the description would split the list item, so it becomes a
                // space.
                std::replace(text.begin(), text.end(), '\n', ' ');
                out += ": " + text;
            }
            out += '\n';
        }
    }
    return out;
}

Answer answer_of(const Value& result) {
    Answer answer;
    if (!result.is_object()) return answer;
    // Each member is tested for presence and type before it is read, so an unexpected shape leaves
    // the field empty.
    if (result.contains("warning") && result["warning"].is_string() && !result["warning"].as_string().empty())
        answer.warning = result["warning"].as_string();
    // A text in `out` takes precedence and `written` is then not read. An `out` of another type
    // counts as absent, and `written` gets its turn.
    if (result.contains("out") && result["out"].is_string()) {
        answer.written.push_back(result["out"].as_string());
    } else if (result.contains("written") && result["written"].is_array()) {
        for (const auto& file : result["written"].as_array())
            if (file.is_string()) answer.written.push_back(file.as_string());
    }
    // The sign is tested before the unsigned read, and the upper bound before the cast, which
    // would otherwise wrap: 4294967295 is kept, while -1 and 4294967296 leave `source` empty.
    if (result.contains("source") && result["source"].is_integer() && result["source"].as_i64() >= 0 &&
        result["source"].as_u64() <= UINT32_MAX)
        answer.source = static_cast<std::uint32_t>(result["source"].as_u64());
    return answer;
}

}  // namespace zandrel_vocrest_commands::registry
