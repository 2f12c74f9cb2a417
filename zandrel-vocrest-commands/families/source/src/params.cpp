// The Algorithm Inspector commands: a source's parameters, its algorithm, and the document's
// default algorithm for later imports.
#include <utility>

#include "bodies.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::AlgorithmParams;

namespace {

// Raises every note's revision so that cached renders of the source are made again.
void touch_notes(zandrel_vocrest_model::Source& source) {
    // Obtained through edit() because the loop below writes to the notes in place.
    auto& notes = source.notes.edit();
    for (auto& note : notes) ++note.revision;
}

// True when the two sets differ in one of the three parameters that call for a new detection. A
// difference elsewhere returns false, and set_params then keeps the notes and stores the values
// directly. A new parameter that affects detection has to be compared here too, or changing it
// would leave the old notes in place.
bool changes_detection(const AlgorithmParams& a, const AlgorithmParams& b) {
    return a.robust_pitch_curve != b.robust_pitch_curve || a.transients_pct != b.transients_pct ||
           a.sibilant_handling != b.sibilant_handling;
}

constexpr std::string_view lost_edits_warning =
    "Changing algorithm requires the detection analysis to be repeated. All editing of the existing analysis was lost.";

}  // namespace

CmdResult<Value> set_params(Session& session, SetParams args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    auto* source = session.document.source(*id);
    if (source == nullptr) return invalid_args("no source");

    // A source without an analysis is measured against default parameters. This is a copy, so it
    // still holds the old values after the analysis is written.
    const AlgorithmParams current = source->analysis ? source->analysis->params : AlgorithmParams{};
    // Starting from the full current object keeps whatever the caller omits: with transients_pct
    // at 40, a params object holding only transients_pct 60 replaces that member and leaves the
    // rest.
    Value merged = json::to_value(current);
    if (const auto* members = args.params.if_object()) {
        for (const auto& member : *members) merged[member.key] = member.value;
    }
    auto next = json::from_value<AlgorithmParams>(merged);
    if (!next) return failed(next.error().message);

    // Passing the source's own algorithm keeps it unchanged while the new parameters take effect.
    if (changes_detection(current, *next)) return detect(session, *id, source->algorithm, *next);

    if (source->analysis) source->analysis_mut().params = *next;
    touch_notes(*source);
    return Value::object({{"redetected", false}, {"source", *id}});
}

CmdResult<Value> set_algorithm(Session& session, SetAlgorithm args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    auto algorithm = algorithm_text(args.algorithm);
    if (!algorithm) return cmd_fail(std::move(algorithm).error());

    // Gathered before detect runs, since the repeated detection discards the edits being looked
    // for. One note with a non-identity edit is enough.
    bool edits_lost = false;
    if (const auto* source = session.document.source(*id)) {
        for (const auto& note : source->notes) edits_lost = edits_lost || !note.edits.is_identity();
    }
    auto result = detect(session, *id, *algorithm, std::nullopt);
    if (!result) return result;

    std::string warning = edits_lost ? std::string(lost_edits_warning) : std::string();
    if (const Value* own = result->find("warning"); own != nullptr && own->is_string() && !own->as_string().empty()) {
        if (!warning.empty()) warning += ' ';
        warning += own->as_string();
    }
    (*result)["warning"] = Value(std::move(warning));
    return result;
}

CmdResult<Value> set_default_algorithm(Session& session, SetDefaultAlgorithm args) {
    auto algorithm = algorithm_text(args.algorithm);
    if (!algorithm) return cmd_fail(std::move(algorithm).error());
    session.document.prefs.default_algorithm = *algorithm;
    // Drops the algorithm remembered from an earlier automatic choice, so it does not outlive the
    // change of default.
    session.auto_algorithm.reset();
    return Value::object(
        {{"automatic", !algorithm->has_value()},
         {"default_algorithm",
          algorithm->has_value() ? Value(std::string(zandrel_vocrest_model::json_name(**algorithm))) : Value()}});
}

}  // namespace zandrel_vocrest_commands::cmd_source
