// instance.learn_tempo: the host tempo a plug-in instance heard, taught to the document
// (answered by the plug-in instance).
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_instance {

namespace {

/// Arguments of `instance.learn_tempo`.
struct LearnTempo {
    bool stretch = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_instance

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_instance::LearnTempo> {
    using T = zandrel_vocrest_commands::cmd_instance::LearnTempo;
    static constexpr std::string_view name = "LearnTempo";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("stretch", &T::stretch));
};

namespace zandrel_vocrest_commands::cmd_instance {

CommandSpec row_learn_tempo() {
    return answered_by_front_end<LearnTempo>(
        "instance.learn_tempo",
        "Teach the document the host tempo changes the plug-in instance heard while the host played (plug-ins, remote only).");
}

}  // namespace zandrel_vocrest_commands::cmd_instance
