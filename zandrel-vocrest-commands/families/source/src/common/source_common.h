// What several source commands share: the source argument of the sidecar commands, algorithm
// texts and their field, whole-file reads and the sidecar's source and path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/algorithm.h"

namespace zandrel_vocrest_commands::cmd_source {

/// `source.save_assignment`, `source.load_assignment`, `source.remove_assignment`.
struct SourceArg {
    std::optional<std::uint32_t> source;
    std::optional<std::string> path;
};

/// An algorithm text of the source commands: exactly "auto" or "automatic" gives none (the
/// automatic choice), anything else the lenient name reader's algorithm, or the
/// invalid-arguments error "unknown algorithm {}".
CmdResult<std::optional<zandrel_vocrest_model::Algorithm>> algorithm_text(const std::string& text);

/// The `algorithm` field of the source commands, read by `algorithm_text` and described once.
template <typename Owner, typename M>
constexpr auto algorithm_field(M Owner::*member) {
    return zandrel_vocrest_json::field("algorithm", member)
        .describe("The detection algorithm: \"automatic\" (or \"auto\") lets detection choose; else one of "
                  "universal, percussive, percussive_pitched, melodic, poly_sustain, poly_decay (capitals, and "
                  "spaces or dashes for underscores, are accepted; polyphonic_sustain and polyphonic_decay too).");
}
/// The whole file as bytes in a string; the free-text error "{path}: {system message}" when
/// it cannot be read.
CmdResult<std::string> read_file(const std::string& path);
/// The source the sidecar commands act on: the given id or the document's first source.
CmdResult<zandrel_vocrest_model::Source*> sidecar_source(Session& session, std::optional<std::uint32_t> given);
/// Where the sidecar is: the given path, else beside the source's audio.
std::string target_path(const zandrel_vocrest_model::Source& source, const std::optional<std::string>& given);

}  // namespace zandrel_vocrest_commands::cmd_source

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_source::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source), field("path", &T::path));
};
