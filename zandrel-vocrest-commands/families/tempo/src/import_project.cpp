// tempo.import_project: the tempo map and time signatures of another project file.
#include <string>
#include <tuple>

#include "common/tempo_common.h"
#include "zandrel_vocrest_model/project_container.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
struct ProjectPath {
    std::string path;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::ProjectPath> {
    using T = zandrel_vocrest_commands::cmd_tempo::ProjectPath;
    static constexpr std::string_view name = "ProjectPath";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("path", &T::path).required());
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> import_project(Session& session, ProjectPath args) {
    auto bytes = read_whole_file(args.path);
    if (!bytes) return cmd_fail(std::move(bytes).error());
    auto other = zandrel_vocrest_model::load_project(*bytes);
    if (!other) return failed(args.path + ": " + other.error().text());
    // Counted as stored: the map's reader gives a map without points an anchor of its own.
    auto stored_points = zandrel_vocrest_model::stored_tempo_points(*bytes);
    if (!stored_points) return failed(args.path + ": " + stored_points.error().text());
    if (*stored_points == 0) return failed("the project has no tempo map");
    auto& document = session.document;
    // Each point keeps its time in seconds: samples scale by this rate over the other's (a rate
    // of 0 counts as this one); multiplied first, so that whole seconds stay whole.
    const double here = static_cast<double>(document.sample_rate);
    const double there = other->sample_rate == 0 ? here : static_cast<double>(other->sample_rate);
    TempoMap map = std::move(other->tempo);
    for (TempoPoint& p : map.points) p.sample = p.sample * here / there;
    map.sample_rate = document.sample_rate;
    document.tempo = std::move(map);
    document.time_signatures = std::move(other->time_signatures);
    document.host_context.tempo = false;
    document.host_context.meter = false;
    return Value::object({{"points", static_cast<std::uint64_t>(document.tempo.points.size())}});
}

}  // namespace

CommandSpec row_import_project() {
    return command<ProjectPath>({.name = "tempo.import_project",
                                 .doc = "Import the tempo map and time signatures of another Zandrel - Vocrest project "
                                        "file (File, Import Tempo).",
                                 .body = import_project,
                                 .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
