// view.zoom: the view window scaled around its centre (or a point kept where it is), or fitted
// to the selection.
#include <algorithm>
#include <optional>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/view_zoom.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace {

// Scales the view window in time, in pitch or in both, after fitting it to the selection if asked.
// On each axis one point stays in place, either the one given or the centre. The body changes the
// session's view directly and answers the whole view state.
struct Zoom {
    std::optional<double> time_factor;
    std::optional<double> pitch_factor;
    bool to_selection = false;
    std::optional<double> around_sample;   // the time kept in place (the centre by default)
    std::optional<double> around_cents;    // the pitch kept in place
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_view

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_view::Zoom> {
    using T = zandrel_vocrest_commands::cmd_view::Zoom;
    static constexpr std::string_view name = "Zoom";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The lower bound lies above 0 because `zoom` divides by the factors.
    static constexpr auto fields = field_list(field("time_factor", &T::time_factor).range(0.001, 1000),
                                                   field("pitch_factor", &T::pitch_factor).range(0.001, 1000),
                                                   field("to_selection", &T::to_selection),
                                                   field("around_sample", &T::around_sample)
                                                       .range(-zandrel_vocrest_commands::arg_range::view_samples,
                                                              zandrel_vocrest_commands::arg_range::view_samples),
                                                   field("around_cents", &T::around_cents)
                                                       .range(-zandrel_vocrest_commands::arg_range::view_cents, zandrel_vocrest_commands::arg_range::view_cents));
};

namespace zandrel_vocrest_commands::cmd_view {

namespace json = zandrel_vocrest_json;

namespace {

// A point to keep has no effect without the factor of its own axis. A failed fit returns before
// any scaling.
CmdResult<Value> zoom(Session& session, Zoom args) {
    if (args.to_selection) {
        auto fitted = zoom_to_selection(session);
        if (!fitted) return cmd_fail(std::move(fitted).error());
    }
    ViewState& view = session.view;
    // The point kept stays at the same fraction of the window.
    if (args.time_factor) {
        // Kept because the length is overwritten before the ratio of new to old is needed.
        const double before = view.length;
        // Start 0 and length 1000 at factor 2 around 200 give length 500 and start 200 - 200 * 0.5
        // = 100, so the point stays a fifth of the way in.
        const double at = args.around_sample.value_or(view.start + before * 0.5);
        view.length = std::min(arg_range::view_length, std::max(64.0, view.length / *args.time_factor));
        // Uses the ratio of the clamped length, not the factor: length 100 at factor 2 stops at
        // 64, a ratio of 0.64, and the point still holds its place.
        view.start = at - (at - view.start) * (view.length / before);
    }
    if (args.pitch_factor) {
        const double before = view.pitch_range;
        // The default centre is worked out from the old range, so this has to come before the
        // range changes. Low 4800 and range 2400 at factor 0.5 around 5400 give range 4800 and low
        // 5400 - 600 * 2 = 4200.
        const double at = args.around_cents.value_or(view.pitch_low + before * 0.5);
        view.pitch_range = std::min(12800.0, std::max(200.0, view.pitch_range / *args.pitch_factor));
        view.pitch_low = at - (at - view.pitch_low) * (view.pitch_range / before);
    }
    return json::to_value(session.view);
}

}  // namespace

CommandSpec row_zoom() {
    return command<Zoom>({.name = "view.zoom",
                          .doc = "Zoom the Note Editor: `time_factor` and `pitch_factor` around the centre, or "
                                 "around `around_sample` and `around_cents`, or `to_selection`.",
                          .body = zoom});
}

}  // namespace zandrel_vocrest_commands::cmd_view
