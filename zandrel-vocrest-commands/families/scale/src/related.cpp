// scale.related: Scale Ruler, the library scales that hold the same notes as the current scale.
#include "common/tuning_common.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> related(Session& session, NoArgs) {
    zandrel_vocrest_json::Array rows;
    for (const auto& [name, tonic] : zandrel_vocrest_model::scale::related_scales(session.document.scale))
        rows.push_back(Value::object({{"name", name}, {"tonic", tonic}}));
    return Value(std::move(rows));
}

}  // namespace

CommandSpec row_related() {
    return command<NoArgs>({.name = "scale.related",
                            .doc = "Scale Ruler: the library scales that hold the same notes as the current scale "
                                   "(other modes), as name and tonic.",
                            .body = related});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
