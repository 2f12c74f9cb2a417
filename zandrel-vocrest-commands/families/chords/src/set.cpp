// chords.set: a typed chord over a beat range snapped to the grid; the chords there are cut.
#include <string>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/harmony_tracks.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// Beats as the caller typed them; `set` snaps them before use.
struct Set {
    std::string symbol;
    double start_beat = 0.0;
    double end_beat = 0.0;
    bool fine = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_chords

// Stands between two blocks of the command namespace because a specialization has to be declared
// in a scope that encloses the template's namespace. It also has to come before `command<Set>`
// below makes use of it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_chords::Set> {
    using T = zandrel_vocrest_commands::cmd_chords::Set;
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("symbol", &T::symbol).required(),
                   field("start_beat", &T::start_beat)
                       .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                       .required(),
                        field("end_beat", &T::end_beat)
                            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
                            .required(),
                        field("fine", &T::fine));
};

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// Everything that can be refused is checked before the track is touched, so a bad symbol or range
// leaves the chords as they were.
CmdResult<Value> set(Session& session, Set args) {
    const auto chord = zandrel_vocrest_model::Chord::parse(args.symbol);
    if (!chord) return invalid_args("bad chord " + args.symbol);
    const double start = harmony_tracks::snap(args.start_beat, args.fine);
    const double end = harmony_tracks::snap(args.end_beat, args.fine);
    // Checked after snapping, because snapping can close a range: 0.2 to 0.4 becomes 0 to 0 and is
    // refused. The `false` refuses empty ranges, which `chords.delete` lets through with `true`.
    if (auto range = harmony_tracks::check_range(start, end, false); !range) return cmd_fail(std::move(range).error());
    auto& chords = session.document.chords;
    // The cut has to come before the insert, or it would remove the new chord too. Setting G on 2
    // to 6 over a C on 0 to 8 leaves C on 0 to 2 and on 6 to 8, with G between them.
    harmony_tracks::cut(chords, start, end);
    harmony_tracks::insert_sorted(chords, zandrel_vocrest_model::ChordSpan{start, end, *chord, {}});
    // Reports the snapped beats, so the caller sees where the chord really went: 0.3 to 3.6 comes
    // back as 0.0 to 4.0.
    return Value::object({{"chord", chord->symbol()}, {"end_beat", end}, {"start_beat", start}});
}

}  // namespace

CommandSpec row_set() {
    return command<Set>({.name = "chords.set",
                         .doc = "Enter a chord symbol over a beat range (snapped to quarter notes unless `fine`).",
                         .body = set,
                         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
