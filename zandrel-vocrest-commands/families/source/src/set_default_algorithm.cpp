// source.set_default_algorithm: the algorithm later imports use.
#include <string>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

// Arguments of source.set_default_algorithm. The text is either the word for automatic choice or
// an algorithm name.
struct SetDefaultAlgorithm {
    std::string algorithm;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::SetDefaultAlgorithm> {
    using T = zandrel_vocrest_commands::cmd_source::SetDefaultAlgorithm;
    static constexpr std::string_view name = "SetDefaultAlgorithm";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The algorithm must be given: returning to automatic is an explicit request, not the result
    // of leaving the argument out.
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::cmd_source::algorithm_field(&T::algorithm).required());
};

namespace zandrel_vocrest_commands::cmd_source {

namespace {

// algorithm_text yields two layers: an outer result that fails on unusable text, and an inner
// optional that is empty for automatic. Only the outer one is an error. Sources already in the
// document are not detected again.
CmdResult<Value> set_default_algorithm(Session& session, SetDefaultAlgorithm args) {
    auto algorithm = algorithm_text(args.algorithm);
    if (!algorithm) return cmd_fail(std::move(algorithm).error());
    // Stores the inner optional as it is, so an empty value in the preferences means automatic.
    session.document.prefs.default_algorithm = *algorithm;
    // Clears the remembered automatic choice whichever default was set. Without this, going back
    // to automatic would reuse the algorithm chosen before the change.
    session.auto_algorithm.reset();
    // For automatic the reply has automatic true and an empty value for default_algorithm; for a
    // named algorithm it has automatic false and the algorithm's JSON name.
    return Value::object(
        {{"automatic", !algorithm->has_value()},
         {"default_algorithm",
          algorithm->has_value() ? Value(std::string(zandrel_vocrest_model::json_name(**algorithm))) : Value()}});
}

}  // namespace

CommandSpec row_set_default_algorithm() {
    return command<SetDefaultAlgorithm>({.name = "source.set_default_algorithm",
                                         .doc = "Set the document's default algorithm (\"automatic\" or an algorithm "
                                                "name). Sources imported afterwards without an algorithm use it; with "
                                                "\"automatic\" the algorithm the instance chose for its first source "
                                                "is reused.",
                                         .body = set_default_algorithm, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_source
