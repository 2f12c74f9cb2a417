// source.detect: detection run again on a source, its edits discarded.
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/source_common.h"
#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/rhythm_source.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/sha256.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

// Both fields may be left out, and an absent algorithm is not the same as "automatic": absent
// keeps the algorithm the source already has, "automatic" hands the choice to detection.
struct Detect {
    std::optional<std::uint32_t> source;
    std::optional<std::string> algorithm;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

// An explicit specialization must be declared before the first use that would instantiate
// Record<Detect>, and in a namespace enclosing the template, so the command's namespace is closed
// around it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::Detect> {
    using T = zandrel_vocrest_commands::cmd_source::Detect;
    static constexpr std::string_view name = "Detect";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source), zandrel_vocrest_commands::cmd_source::algorithm_field(&T::algorithm));
};

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Algorithm;

namespace {

CmdResult<Value> detect_cmd(Session& session, Detect args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    std::optional<Algorithm> algorithm;
    // The text is resolved before detection starts, so an unknown name returns its error without
    // detect having been called.
    if (args.algorithm) {
        auto named = algorithm_text(*args.algorithm);
        if (!named) return cmd_fail(std::move(named).error());
        // The result wraps an optional: "auto" leaves algorithm empty, while "melodic" sets
        // Algorithm::melodic.
        algorithm = *named;
    } else if (const auto* source = session.document.source(*id)) {
        // Unlike source.import, an omitted text here does not consult the document's default
        // algorithm or the session's remembered one.
        algorithm = source->algorithm;
    }
    return detect(session, *id, algorithm, std::nullopt);
}

}  // namespace

CommandSpec row_detect() {
    return command<Detect>({.name = "source.detect",
                            .doc = "Run detection on a source with an algorithm (omitted: the source's algorithm; "
                                   "\"automatic\" chooses). Edits on the source are discarded.",
                            .body = detect_cmd, .undo = Undo::snapshot, .front_end = FrontEnd::leaves_sidecar});
}

}  // namespace zandrel_vocrest_commands::cmd_source
