// source.set_params: Algorithm Inspector parameters, detecting again when they change detection.
#include <optional>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

// Arguments of source.set_params. The parameters stay raw JSON so that the body can tell which
// members the caller gave and merge just those.
struct SetParams {
    std::optional<std::uint32_t> source;
    zandrel_vocrest_json::Value params;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::SetParams> {
    using T = zandrel_vocrest_commands::cmd_source::SetParams;
    static constexpr std::string_view name = "SetParams";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("source", &T::source),
        field("params", &T::params).required().describe("A partial AlgorithmParams object; missing fields keep their value."));
};

namespace zandrel_vocrest_commands::cmd_source {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::AlgorithmParams;

namespace {

// Raises every note's revision so that cached renders of the source are made again.
void touch_notes(zandrel_vocrest_model::Source& source) {
    // Parameters belong to the source, not to single notes, so a change to them makes the render
    // of each note stale.
    auto& notes = source.notes.edit();
    for (auto& note : notes) ++note.revision;
}

// Chooses between the two outcomes of set_params: true leads to a new detection, false to an
// update in place. Going from transients_pct 40 to 60 gives true; sending 40 again gives false,
// because values are compared, not the presence of a member.
bool changes_detection(const AlgorithmParams& a, const AlgorithmParams& b) {
    return a.robust_pitch_curve != b.robust_pitch_curve || a.transients_pct != b.transients_pct ||
           a.sibilant_handling != b.sibilant_handling;
}

CmdResult<Value> set_params(Session& session, SetParams args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    auto* source = session.document.source(*id);
    if (source == nullptr) return invalid_args("no source");

    // Default parameters serve as the starting point when there is no analysis yet.
    const AlgorithmParams current = source->analysis ? source->analysis->params : AlgorithmParams{};
    Value merged = json::to_value(current);
    if (const auto* members = args.params.if_object()) {
        // Members are copied without checking names or types; the conversion below judges the
        // merged object as a whole. Nothing has been written to the source at that point, so a
        // refused value leaves it unchanged.
        for (const auto& member : *members) merged[member.key] = member.value;
    }
    auto next = json::from_value<AlgorithmParams>(merged);
    if (!next) return failed(std::move(next).error());

    // The merged set is handed over whole, along with the current algorithm, so detection does not
    // fall back to defaults for omitted members. This returns detect's own result, not the reply
    // built below.
    if (changes_detection(current, *next)) return detect(session, *id, source->algorithm, *next);

    // Reached when the detection parameters are equal, so the existing notes and their edits still
    // fit and are kept.
    if (source->analysis) source->analysis_mut().params = *next;
    // Without this, renders cached under the old revision would still be taken as current.
    touch_notes(*source);
    return Value::object({{"redetected", false}, {"source", *id}});
}

}  // namespace

CommandSpec row_set_params() {
    return command<SetParams>({.name = "source.set_params",
                               .doc = "Set Algorithm Inspector parameters. Parameters that change detection (Robust "
                                      "Pitch Curve, Transients, Sibilant Handling) redetect.",
                               .body = set_params, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_source
