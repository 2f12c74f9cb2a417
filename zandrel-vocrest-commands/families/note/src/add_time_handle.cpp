// note.add_time_handle: a time handle inside a note, moved by a delta.
#include <algorithm>
#include <optional>

#include "common/timing.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Decoded arguments of the command. The move can be given in samples or in seconds; seconds is
// optional so that a given 0 can be told from an absent value.
struct Handle {
    std::uint64_t note = 0;
    std::int64_t position = 0;
    std::int64_t samples = 0;
    std::optional<double> seconds;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

// Tells the JSON layer how to decode a Handle. It has to stand outside the commands namespace and
// before the command row that decodes this type.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Handle> {
    using T = zandrel_vocrest_commands::cmd_note::Handle;
    static constexpr std::string_view name = "Handle";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("note", &T::note).required(),
        field("position", &T::position)
            .range(0, zandrel_vocrest_commands::arg_range::samples)
            .required()
            .describe("Source sample position inside the note."),
        field("samples", &T::samples)
            .range(-zandrel_vocrest_commands::cmd_note::max_move_samples, zandrel_vocrest_commands::cmd_note::max_move_samples)
            .describe("Output delta in samples."),
        field("seconds", &T::seconds)
            .range(-zandrel_vocrest_commands::cmd_note::max_move_seconds, zandrel_vocrest_commands::cmd_note::max_move_seconds));
};

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::TransitionShape;

namespace {

CmdResult<Value> add_handle(Session& session, Handle args) {
    Document& document = session.document;
    // Seconds win when both are given; with neither, the delta is 0 and the handle pins its
    // position without moving it.
    const std::int64_t delta = args.seconds ? seconds_to_samples(document, *args.seconds) : args.samples;
    Note* note = document.find_note_mut(args.note);
    if (note == nullptr) return invalid_args("no note");
    // The end is exclusive and the analysed span counts, not the edited one: for a span of 100 to
    // 200, position 199 is accepted and 200 refused. Both refusals come before any edit is
    // written.
    if (!(note->span.start <= args.position && args.position < note->span.end))
        return invalid_args("handle position must be inside the note");
    auto& handles = note->edits.time.handles;
    // A position holds at most one handle, so adding one there again replaces the old delta.
    std::erase_if(handles, [&](const auto& handle) { return handle.position == args.position; });
    handles.push_back({args.position, delta});
    // Keeps the handles in ascending position after the push at the end.
    std::stable_sort(handles.begin(), handles.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    // Marks the timing as set by hand, which makes macro.quantize_time skip the note unless
    // include_manual is given.
    note->edits.time.manual = true;
    ++note->revision;
    const std::uint64_t changed[] = {args.note};
    return util::changed(changed);
}

}  // namespace

CommandSpec row_add_time_handle() {
    return command<Handle>({.name = "note.add_time_handle",
                            .doc = "Add a time handle inside a note at a source position, moved by a delta in samples.",
                            .body = add_handle, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
