// tempo.import_midi: the tempo map (and time signature) of a standard MIDI file.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "common/tempo_common.h"
#include "zandrel_vocrest_commands/midi.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Reads a MIDI file into a list of usable tempo events, turns them into beat and sample points,
// and replaces the project tempo with the result. Reading, parsing and the check for an empty list
// all come before the first write to the document, so a failed import leaves it as it was. A valid
// time signature in the file is set at bar 0.
struct PathArg {
    std::string path;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::PathArg> {
    using T = zandrel_vocrest_commands::cmd_tempo::PathArg;
    static constexpr std::string_view name = "PathArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("path", &T::path).required());
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> import_midi(Session& session, PathArg args) {
    auto bytes = read_whole_file(args.path);
    if (!bytes) return cmd_fail(std::move(bytes).error());
    auto read = midi::read_tempo_map(*bytes);
    if (!read) return failed(args.path, std::move(read).error());
    // Only tempos that can time a beat count; the others are dropped.
    std::vector<midi::TempoChange> events;
    for (const auto& change : read->changes)
        if (std::isfinite(change.beat) && std::isfinite(change.bpm) && change.bpm > 0.0) {
            // A later event at the same position replaces the earlier one.
            if (!events.empty() && change.beat <= events.back().beat) {
                // Only the tempo is taken over; the stored beat stays. Beats therefore rise
                // strictly, and no two points built below share a beat.
                events.back().bpm = change.bpm;
            } else {
                events.push_back(change);
            }
        }
    if (events.empty()) return failed("the file has no tempo events");

    auto& document = session.document;
    const double rate = static_cast<double>(document.sample_rate);
    TempoMap map = TempoMap::constant(document.sample_rate, events.front().bpm);
    map.points.clear();
    // The first event is anchored at sample 0 whatever its beat is.
    map.points.push_back({events.front().beat, 0.0});
    for (std::size_t k = 1; k < events.size(); ++k) {
        const TempoPoint& before = map.points.back();
        // The tempo of the earlier event times the stretch up to this one. At 48000 samples per
        // second and 120 bpm, 4 beats take 4 * 60 * 48000 / 120 = 96000 samples. `before` refers
        // into the vector and may dangle once this push has grown it, so it must not be read
        // afterwards.
        map.points.push_back({events[k].beat, before.sample + (events[k].beat - events[k - 1].beat) * 60.0 * rate /
                                                                  events[k - 1].bpm});
    }
    const TempoPoint last = map.points.back();
    // The last tempo has no later event to end its stretch, so a closing point 4 beats on gives it
    // a slope; 240 is 4 beats times 60 seconds. A file with one event thus still yields two
    // points.
    map.points.push_back({last.beat + 4.0, last.sample + rate * 240.0 / events.back().bpm});
    document.tempo = std::move(map);
    document.host_context.tempo = false;
    // A missing or invalid signature does not fail the import: the existing signatures and the
    // host meter flag stay as they are.
    if (const auto& signature = read->time_signature; signature && valid_signature(signature->numerator, signature->denominator)) {
        document.time_signatures.set(0, signature->numerator, signature->denominator);
        document.host_context.meter = false;
    }
    return Value::object({{"tempo_changes", static_cast<std::uint64_t>(events.size())}});
}

}  // namespace

CommandSpec row_import_midi() {
    return command<PathArg>({.name = "tempo.import_midi",
                             .doc = "Import a tempo map (and time signature) from a MIDI file.",
                             .body = import_midi,
                             .undo = Undo::snapshot,
                             .tempo = TempoEffect::makes_user});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
