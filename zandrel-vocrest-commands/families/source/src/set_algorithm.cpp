// source.set_algorithm: a source detected again with another algorithm.
#include <optional>
#include <string>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

// Arguments of source.set_algorithm. The algorithm stays as text here and is turned into a value
// by algorithm_text in the body, where a bad name becomes a command error.
struct SetAlgorithm {
    std::optional<std::uint32_t> source;
    std::string algorithm;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::SetAlgorithm> {
    using T = zandrel_vocrest_commands::cmd_source::SetAlgorithm;
    static constexpr std::string_view name = "SetAlgorithm";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The algorithm is required while the source may be left out, in which case pick_source
    // chooses it.
    static constexpr auto fields =
        field_list(field("source", &T::source), zandrel_vocrest_commands::cmd_source::algorithm_field(&T::algorithm).required());
};

namespace zandrel_vocrest_commands::cmd_source {

namespace {

constexpr std::string_view lost_edits_warning =
    "Changing algorithm requires the detection analysis to be repeated. All editing of the existing analysis was lost.";

// Resolves the source and the algorithm name first, so a bad argument fails before detection
// starts. It then notes whether edits exist, detects again, and adds its warning to the result
// that detect returned.
CmdResult<Value> set_algorithm(Session& session, SetAlgorithm args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    auto algorithm = algorithm_text(args.algorithm);
    if (!algorithm) return cmd_fail(std::move(algorithm).error());

    // This has to be known before detect is called, because afterwards the edited notes are gone.
    // The flag stays set once a note with a non-identity edit is found; a source with no notes or
    // only untouched ones gives no lost-edits warning.
    bool edits_lost = false;
    if (const auto* source = session.document.source(*id)) {
        for (const auto& note : source->notes) edits_lost = edits_lost || !note.edits.is_identity();
    }
    // No parameters are passed along, unlike in set_params, which hands over a full set.
    auto result = detect(session, *id, *algorithm, std::nullopt);
    if (!result) return result;

    std::string warning = edits_lost ? std::string(lost_edits_warning) : std::string();
    // A warning from detection is kept and joined after the lost-edits text with one space. With
    // both present the result reads as two sentences in one string; with one, there is no stray
    // space. The text is copied out before the member is overwritten below.
    if (const Value* own = result->find("warning"); own != nullptr && own->is_string() && !own->as_string().empty()) {
        if (!warning.empty()) warning += ' ';
        warning += own->as_string();
    }
    (*result)["warning"] = Value(std::move(warning));
    // On success the warning member is present even when there is nothing to warn about; it is
    // then an empty string.
    return result;
}

}  // namespace

CommandSpec row_set_algorithm() {
    return command<SetAlgorithm>({.name = "source.set_algorithm",
                                  .doc = "Change a source's algorithm. Detection is repeated and every edit on the "
                                         "source is lost (the Change Algorithm warning).",
                                  .body = set_algorithm, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_source
