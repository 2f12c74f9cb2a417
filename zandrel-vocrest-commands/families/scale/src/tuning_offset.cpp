// scale.tuning_offset: each analysed source's tuning offset from the 440 Hz grid, and the
// offset the "offset" naming removes against the project's reference pitch. Reads only.
#include "common/scale_common.h"
#include "zandrel_vocrest_analysis/tuning_offset.h"
#include "zandrel_vocrest_commands/names.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The estimator is kept as text and converted in the handler, which lets a bad name be reported
// under the word "estimator".
struct TuningArgs {
    std::optional<std::string> estimator;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::TuningArgs> {
    using T = zandrel_vocrest_commands::cmd_scale::TuningArgs;
    static constexpr std::string_view name = "TuningArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("estimator", &T::estimator)
        .describe("`circular_mean`, `frame_circular_mean`, `center_histogram`, `scale_fit`, `class_peaks` or "
                  "`none`; the setting `detect.tuning.estimator` when omitted."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

namespace offset = zandrel_vocrest_analysis::tuning_offset;

CmdResult<Value> tuning_offset(Session& session, TuningArgs args) {
    // A copy, so that an estimator named in the call holds for this call only and the session's
    // settings keep theirs.
    offset::TuningOffsetConfig config = session.settings().detect.tuning;
    if (args.estimator) {
        // The text goes through the enum's JSON reader, so only the exact names are taken:
        // "Circular_Mean" is refused.
        auto estimator = zandrel_vocrest_json::from_value<offset::TuningEstimator>(Value(*args.estimator));
        if (!estimator) return invalid_args("estimator", std::move(estimator).error());
        config.estimator = *estimator;
    }
    zandrel_vocrest_json::Array rows;
    for (const auto& source : session.document.sources) {
        // A source without an analysis has no frames to measure and gets no row. The list can thus
        // be shorter than the document's sources, and a row must be matched by its source id and
        // not by its position.
        if (!source.analysis) continue;
        const auto found = offset::tuning_offset(source.analysis->frames, source.notes.view(), config, 0.0);
        // Both offsets use the same config, so they come from the same estimator. They differ by
        // the reference pitch: at 442 Hz, which is 7.85 cents above 440, a performance at -29.5
        // cents on the 440 grid has a naming offset of about -37.35.
        rows.push_back(Value::object({{"cents_440", found.offset_cents},
                                      {"confidence", found.confidence},
                                      {"naming_offset", names::naming_offset(session, source, config)},
                                      {"notes_used", static_cast<std::uint64_t>(found.notes)},
                                      {"source", source.id}}));
    }
    // Names the estimator that was really used, which tells the caller what the settings chose
    // when the argument was omitted.
    return Value::object({{"estimator", zandrel_vocrest_json::to_value(config.estimator)},
                          {"sources", Value(std::move(rows))}});
}

}  // namespace

// No undo mode is given, unlike the scale commands that edit, because the handler writes nothing
// to the document; the tests expect the undo stack to stay empty after it.
CommandSpec row_tuning_offset() {
    return command<TuningArgs>(
        {.name = "scale.tuning_offset",
         .doc = "The tuning offset of each source's performance from the 440 Hz grid, with its confidence, by the "
                "estimator of the settings or the one named, and the offset D the `offset` naming removes.",
         .body = tuning_offset});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
