// The option commands and the host selection.
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "bodies.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/analysis.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::PreviewMode;

// Sets document preferences and switches, and lets the time ranges selected in a host become the
// note selection. The plain switches write one flag and echo it; the commands that take a number
// or a path clamp or check it first, so a refused argument leaves the stored preference as it was.
// Assignment mode also reaches into the view and the sources. Following the host replaces the
// selection before the optional zoom reads it.
CmdResult<Value> assignment_mode(Session& session, OnOff args) {
    auto& document = session.document;
    // Swaps only on a real change: sending the same state twice would otherwise flip the display
    // options back.
    if (args.on != document.assignment_mode) session.view.swap_display_options();
    document.assignment_mode = args.on;
    if (!args.on) {
        for (auto& source : document.sources) {
            if (!source.analysis || source.analysis->params.preview == PreviewMode::off) continue;
            // The snapshots share the analysis: `analysis_mut` changes a private copy.
            source.analysis_mut().params.preview = PreviewMode::off;
        }
    }
    return Value::object({{"assignment_mode", args.on}});
}

CmdResult<Value> compare(Session& session, OnOff args) {
    session.document.compare = args.on;
    return Value::object({{"compare", args.on}});
}

CmdResult<Value> monitor(Session& session, OnOff args) {
    session.document.prefs.monitor_when_editing = args.on;
    return Value::object({{"monitor", args.on}});
}

CmdResult<Value> replace_ranges(Session& session, OnOff args) {
    session.document.prefs.show_replace_ranges = args.on;
    return Value::object({{"show_replace_ranges", args.on}});
}

CmdResult<Value> editing_mix(Session& session, EditingMix args) {
    const float v = numeric::clamp(args.value, -1.0f, 1.0f);
    // Compares the clamped value, and before it is stored: 1.5 sent while the mix is already 1
    // does not set the flag here.
    if (v != session.document.prefs.editing_mix) session.modified = true;
    session.set_editing_mix(v);
    return Value::object({{"editing_mix", v}});
}

CmdResult<Value> transfer_path(Session& session, TransferPath args) {
    auto& prefs = session.document.prefs;
    // A missing path, an empty one and one of only whitespace all clear the preference.
    const bool blank = !args.path || args.path->find_first_not_of(" \t\n\v\f\r") == std::string::npos;
    if (blank) {
        prefs.transfer_path.reset();
        return Value::object({{"transfer_path", Value()}});
    }
    std::error_code error;
    std::filesystem::create_directories(*args.path, error);
    // Asks again after creation, so the preference is stored only when the path names a directory.
    if (!error && !std::filesystem::is_directory(*args.path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) return invalid_args("cannot use " + *args.path + " for transfers: " + error.message());
    prefs.transfer_path = *args.path;
    return Value::object({{"transfer_path", *args.path}});
}

CmdResult<Value> undo_levels(Session& session, UndoLevels args) {
    if (args.levels < 1 || args.levels > Session::max_undo_levels) return invalid_args("undo levels must be 1 to 100");
    session.document.prefs.undo_levels = args.levels;
    return Value::object({{"undo_levels", args.levels}});
}

CmdResult<Value> host_select(Session& session, HostSelect args) {
    auto& document = session.document;
    // Stands before the follow test, so in clip mode the clip source changes even when the answer
    // is "followed": false. Only the first range counts here.
    if (!args.ranges.empty() && session.view.clip_mode && document.source(args.ranges.front().source) != nullptr)
        session.view.clip_source = args.ranges.front().source;
    if (!session.view.follow_host_selection) return Value::object({{"followed", false}});
    std::vector<std::uint64_t> ids;
    std::unordered_set<std::uint64_t> collected;
    const double rate = static_cast<double>(document.sample_rate);
    for (const HostRange& range : args.ranges) {
        const auto* source = document.source(range.source);
        if (source == nullptr) continue;
        // Seconds become samples at the document's rate: at 44100, 0.5 to 1 s gives 22050 to
        // 44100. The saturating cast keeps huge times within the integer range.
        const std::int64_t start = numeric::saturating_cast<std::int64_t>(range.start_seconds * rate);
        const std::int64_t end = numeric::saturating_cast<std::int64_t>(range.end_seconds * rate);
        // Touching is not overlapping: for 22050 to 44100, a note that ends at 22050 is left out.
        // The insert comes last, so only overlapping notes are recorded, and a note under two
        // ranges is listed once.
        for (const auto& note : source->notes)
            if (note.span.start < end && note.span.end > start && collected.insert(note.id).second) ids.push_back(note.id);
    }
    // Ranges that meet no note keep the current selection.
    if (ids.empty()) return Value::object({{"followed", false}});
    // Filled before `ids` is moved into the document, which would leave nothing to list.
    zandrel_vocrest_json::Array list;
    for (std::uint64_t id : ids) list.push_back(Value(id));
    document.last_selection = std::move(document.selection);
    document.selection = std::move(ids);
    if (session.view.zoom_to_host_selection) {
        auto zoomed = zoom_to_selection(session);
        if (!zoomed) return cmd_fail(std::move(zoomed).error());
    }
    return Value::object({{"followed", true}, {"selection", Value(std::move(list))}});
}

}  // namespace zandrel_vocrest_commands::cmd_view
