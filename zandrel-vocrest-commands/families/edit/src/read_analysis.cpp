// edit.read_analysis: a summary of a source's analysis.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace {

// An absent `source` means the first source of the document, so a project with one source can be
// read without knowing its id.
struct SourceArg {
    std::optional<std::uint32_t> source;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_edit

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_edit::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_edit {

namespace json = zandrel_vocrest_json;

namespace {

// Reports through two kinds of error: an id that matches no source is `invalid_args`, while an
// empty document or a source without an analysis is `failed`, since the arguments are not at fault
// there.
CmdResult<Value> read_analysis(Session& session, SourceArg args) {
    const auto& document = session.document;
    std::uint32_t id = 0;
    if (args.source) {
        id = *args.source;
    } else {
        // `front()` on an empty list is undefined behaviour, so this test must come first.
        if (document.sources.empty()) return failed("no source in the document");
        id = document.sources.front().id;
    }
    const auto* source = document.source(id);
    if (source == nullptr) return invalid_args("no source");
    // The analysis is optional and has to be present before it is dereferenced on the next line.
    if (!source->analysis) return failed("not detected");
    const auto& analysis = *source->analysis;
    // Waits for a deferred beat detection that is still running.
    const auto* beats = analysis.beats.as_ref();
    // Events, frames, notes and beats are given as counts, while `params` and `sibilants` are
    // written out in full. Without a beat result the three beat entries are null but their keys
    // remain, so a reader can tell "no beats known" from a count of 0.
    return Value::object({
        {"algorithm", json::to_value(analysis.algorithm)},
        {"beat_tracker", beats ? Value(beats->tracker) : Value()},
        {"beat_tracker_note", beats ? Value(beats->tracker_note) : Value()},
        {"beats", beats ? Value(beats->beats.size()) : Value()},
        {"events", analysis.events.size()},
        {"frames", analysis.frames.size()},
        {"hop", analysis.frames.hop},
        {"notes", source->notes.size()},
        {"params", json::to_value(analysis.params)},
        {"sibilants", json::to_value(analysis.sibilants)},
        {"source", id},
        {"tracker", analysis.tracker},
    });
}

}  // namespace

CommandSpec row_read_analysis() {
    return command<SourceArg>({.name = "edit.read_analysis",
                               .doc = "Read a source's analysis summary (algorithm, frame count, events, sibilants, "
                                      "beats).",
                               .body = read_analysis,
                               .changes = Changes::session});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
