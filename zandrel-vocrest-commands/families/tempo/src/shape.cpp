// tempo.shape: the Tempo Editor's tool: a hill or valley, plateau, wave, ramp or raise of the
// tempo between two beats.
#include <cmath>
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Bends the tempo between two beats by handing the chosen shape to the map's apply_shape. Before
// that, the shape function checks that the numbers are finite and estimates how many beats the
// edit reaches, so an oversized request is refused before target_map is asked for a map. It then
// reports the tempo in the middle of the selection and the new point count.
struct Shape {
    zandrel_vocrest_model::TempoShape shape = zandrel_vocrest_model::TempoShape::hill;
    double start_beat = 0.0;
    double end_beat = 0.0;
    double delta_bpm = 0.0;
    std::optional<std::uint32_t> source;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Shape> {
    using T = zandrel_vocrest_commands::cmd_tempo::Shape;
    static constexpr std::string_view name = "Shape";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("shape", &T::shape).required(),
        field("start_beat", &T::start_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .required(),
        field("end_beat", &T::end_beat)
            .range(-zandrel_vocrest_commands::arg_range::beats, zandrel_vocrest_commands::arg_range::beats)
            .required(),
        field("delta_bpm", &T::delta_bpm)
            .range(-zandrel_vocrest_commands::arg_range::max_bpm, zandrel_vocrest_commands::arg_range::max_bpm)
            .required()
            .describe("The largest tempo change in BPM; negative for a valley or a slower tempo."),
        field("source", &T::source));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

using zandrel_vocrest_model::TempoShape;

CmdResult<Value> shape(Session& session, Shape args) {
    if (!std::isfinite(args.start_beat) || !std::isfinite(args.end_beat) || !std::isfinite(args.delta_bpm))
        return invalid_args("the beats and the change must be finite numbers");
    // The beats may come in either order. The sorted pair serves only the size check; apply_shape
    // gets the arguments as given.
    const double lo = std::min(args.start_beat, args.end_beat);
    // A selection of zero length still gets a tiny positive width.
    const double hi = std::max(std::max(args.start_beat, args.end_beat), lo + 1e-6);
    // These two shapes are counted as reaching past the selection, so the edit horizon is added
    // for them.
    const bool keeps_level = args.shape == TempoShape::ramp_keep || args.shape == TempoShape::raise;
    // For a hill from beat 8 to beat 4, lo is 4, hi is 8 and reach is 9, which counts as 5 beats.
    // A raise over the same beats with a horizon of 64 reaches 73 and counts as 69.
    const double reach = (keeps_level ? hi + session.tempo_edit.horizon_beats : hi) + 1.0;
    // Every whole beat of the selection gets a point: refuse a selection no map can hold.
    if (!(std::ceil(reach) - std::floor(lo) <= max_edit_beats))
        return invalid_args("a tempo shape can span at most 1000000 beats");
    auto target = target_map(session.document, args.source);
    if (!target) return cmd_fail(std::move(target).error());
    TempoMap& map = *target->map;
    if (auto shaped = map.apply_shape(args.shape, session.tempo_edit, args.start_beat, args.end_beat, args.delta_bpm);
        !shaped)
        return invalid_args(std::move(shaped).error());
    // Read from the map after shaping, so it shows the tempo reached and not the change asked for.
    // For beats 4 to 8 it is the tempo at beat 6.
    const double middle = map.bpm_at(map.beat_to_sample((args.start_beat + args.end_beat) / 2.0));
    return Value::object(
        {{"bpm_at_middle", number_or_null(middle)}, {"points", static_cast<std::uint64_t>(map.points.size())}});
}

}  // namespace

CommandSpec row_shape() {
    return command<Shape>({.name = "tempo.shape",
                           .doc = "Tempo Editor tool: hill or valley, plateau, wave, ramp that keeps its level, ramp "
                                  "that returns, or raise the whole curve, between two beats by a change in BPM.",
                           .body = shape,
                           .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
