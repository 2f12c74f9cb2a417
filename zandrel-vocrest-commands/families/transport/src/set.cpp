// transport.set: metronome, master volume and Auto Stretch.
#include <optional>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_transport {

namespace {

// An empty member means "leave as it is", which keeps an explicit `false` distinct from an
// argument that was not given.
struct TransportSet {
    std::optional<bool> metronome;
    std::optional<float> master_db;
    std::optional<bool> auto_stretch;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_transport

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_transport::TransportSet> {
    using T = zandrel_vocrest_commands::cmd_transport::TransportSet;
    static constexpr std::string_view name = "TransportSet";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // `master_db` is bounded to -96 through 12 here; the body stores the value without a check of
    // its own.
    static constexpr auto fields = field_list(field("metronome", &T::metronome), field("master_db", &T::master_db).range(-96, 12),
                                                   field("auto_stretch", &T::auto_stretch));
};

namespace zandrel_vocrest_commands::cmd_transport {

namespace json = zandrel_vocrest_json;

namespace {

CmdResult<Value> set_transport(Session& session, TransportSet args) {
    TransportState& transport = session.transport;
    // The test is for presence, not for the value: `metronome: false` enters the branch and
    // switches it off. The three settings are independent, so one call can change any subset.
    if (args.metronome) transport.metronome = *args.metronome;
    if (args.master_db) transport.master_db = *args.master_db;
    if (args.auto_stretch) transport.auto_stretch = *args.auto_stretch;
    // Returns the whole transport record and not just the changed members, so a call without
    // arguments serves as a read.
    return json::to_value(transport);
}

}  // namespace

CommandSpec row_set() {
    return command<TransportSet>({.name = "transport.set",
                                  .doc = "Set metronome on or off, master volume in dB, Auto Stretch on or off.",
                                  .body = set_transport});
}

}  // namespace zandrel_vocrest_commands::cmd_transport
