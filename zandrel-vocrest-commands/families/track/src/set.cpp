// track.set: a track's mix, role and formant settings.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/tracks.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace {

/// Arguments of `track.set`; an absent field leaves its property as it is.
struct SetTrack {
    // Required, unlike the settings below, which are optional so that "not given" differs from
    // zero or false.
    std::uint32_t track = 0;
    std::optional<float> gain_db;
    std::optional<float> pan;
    std::optional<bool> muted;
    std::optional<bool> solo;
    std::optional<bool> editable;
    std::optional<float> editing_mix_db;
    std::optional<float> formant_cents;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_track

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::SetTrack> {
    using T = zandrel_vocrest_commands::cmd_track::SetTrack;
    static constexpr std::string_view name = "SetTrack";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The ranges are checked while the arguments are read, before the body runs, and a value
    // outside them refuses the whole command rather than being limited. The ends are allowed: a
    // gain of 24 passes and 30 is refused.
    static constexpr auto fields = field_list(
        field("track", &T::track).required(), field("gain_db", &T::gain_db).range(-96, 24), field("pan", &T::pan).range(-1, 1),
        field("muted", &T::muted), field("solo", &T::solo), field("editable", &T::editable),
        field("editing_mix_db", &T::editing_mix_db).range(-96, 24),
        field("formant_cents", &T::formant_cents).range(-2400, 2400));
};

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// Writes just the settings that were given. With none given the command still succeeds and the
// track keeps its values.
CmdResult<Value> set(Session& session, SetTrack args) {
    auto found = find_track(session.document, args.track);
    if (!found) return cmd_fail(std::move(found).error());
    // `found` is a result holding a pointer, hence the two dereferences; the reference writes
    // straight into the document.
    Track& track = **found;
    // The tests here ask whether a value was given, not what it is, so a gain of 0 is written.
    if (args.gain_db) track.gain_db = *args.gain_db;
    if (args.pan) track.pan = *args.pan;
    // Likewise `muted: false` unmutes the track instead of being skipped.
    if (args.muted) track.muted = *args.muted;
    if (args.solo) track.solo = *args.solo;
    if (args.editable) track.editable = *args.editable;
    if (args.editing_mix_db) track.editing_mix_db = *args.editing_mix_db;
    if (args.formant_cents) track.formant_cents = *args.formant_cents;
    return track_id(args.track);
}

}  // namespace

CommandSpec row_set() {
    return command<SetTrack>({.name = "track.set",
                              .doc = "Set track gain (dB), pan (-1 to 1), mute, solo, editable, editing mix fader "
                                     "(dB) and formant (cents).",
                              .body = set, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
