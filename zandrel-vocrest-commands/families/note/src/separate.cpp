// note.separate: a separation inserted in a note at a source position.
#include <optional>

#include "common/separation.h"
#include "zandrel_vocrest_json/short_number.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Cuts one note in two at a source position and returns the ids of both parts. The place is named
// either by a note id with a sample position, or by seconds alone, in which case the document's
// sources are searched for a note around it. Both routes end in one id and one position for cut,
// whose error is passed on if it refuses them.
struct SeparateArgs {
    std::optional<std::uint64_t> note;
    // Optional because 0 lies in the accepted range, so a default of 0 couldn't be told apart from
    // a given position.
    std::optional<std::int64_t> position;
    std::optional<double> seconds;
    std::optional<bool> hard;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::SeparateArgs> {
    using T = zandrel_vocrest_commands::cmd_note::SeparateArgs;
    static constexpr std::string_view name = "SeparateArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("note", &T::note).describe("The note to separate. Omitted when `seconds` names the position."),
        field("position", &T::position)
            .range(0, zandrel_vocrest_commands::arg_range::samples)
            .describe("Position in source samples where the separation goes."),
        field("seconds", &T::seconds).range(0, zandrel_vocrest_commands::arg_range::seconds)
            .describe("Position in source seconds; the note that contains it is separated there (a recipe cannot "
                      "know note ids)."),
        field("hard", &T::hard)
            .describe("Separation type; default soft when the curve is continuous there, hard otherwise."));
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

CmdResult<Value> separate(Session& session, SeparateArgs args) {
    auto& document = session.document;
    std::uint64_t id = 0;
    std::int64_t position = 0;
    // This pair wins when `seconds` is given as well. A note without a position, or a position
    // without a note, falls through to `seconds`, and the lone value is then not used.
    if (args.note && args.position) {
        id = *args.note;
        position = *args.position;
    } else if (args.seconds) {
        // Seconds become samples at the document's rate, rounded to a whole sample: 1.5 s at 44100
        // gives 66150.
        position = numeric::round_to<std::int64_t>(*args.seconds * static_cast<double>(document.sample_rate));
        bool found = false;
        for (const auto& source : document.sources) {
            for (const Note& note : source.notes) {
                // Both bounds are exclusive. For a span of 1000 to 2000, positions 1001 to 1999
                // match, while a position on either edge has nothing to cut off on one side.
                if (note.span.start < position && position < note.span.end) {
                    id = note.id;
                    found = true;
                    break;
                }
            }
            // The inner break leaves only the note loop. Stopping here as well keeps the first
            // match; otherwise a note in a later source could replace the id.
            if (found) break;
        }
        if (!found) return invalid_args("no note contains " + zandrel_vocrest_json::format_short(*args.seconds) + " s");
    } else {
        return invalid_args("give note and position, or seconds");
    }
    auto done = cut(document, id, position, args.hard.value_or(false));
    if (!done) return cmd_fail(std::move(done).error());
    return Value::object({{"left", Value(done->left)}, {"right", Value(done->right)}});
}

}  // namespace

CommandSpec row_separate() {
    return command<SeparateArgs>({.name = "note.separate",
                                  .doc = "Insert a separation in a note at a source sample position.",
                                  .body = separate, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
