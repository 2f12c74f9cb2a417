// view.scroll: the view window moved by samples and cents.
#include <algorithm>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace {

// Moves the view window by an offset in time and one in pitch. The record gives the range of both
// offsets, an omitted one counts as 0, and the body adds them to the session's view. The time
// start is not clamped, while the pitch window is held to the axis from 0 to 12800 cents.
struct Scroll {
    double samples = 0.0;
    double cents = 0.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_view

// Has to be declared before `command<Scroll>` in `row_scroll` makes use of it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_view::Scroll> {
    using T = zandrel_vocrest_commands::cmd_view::Scroll;
    static constexpr std::string_view name = "Scroll";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("samples", &T::samples)
        .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples),
                                              field("cents", &T::cents)
                                                  .range(-zandrel_vocrest_commands::arg_range::view_cents, zandrel_vocrest_commands::arg_range::view_cents));
};

namespace zandrel_vocrest_commands::cmd_view {

namespace {

// With a pitch range of 2400 the low edge stops at 10400, so 10000 moved by 1000 cents ends there.
// The answer holds the position reached, not the one asked for.
CmdResult<Value> scroll(Session& session, Scroll args) {
    ViewState& view = session.view;
    view.start += args.samples;
    // With a range wider than the whole pitch axis the window starts at 0.
    view.pitch_low = std::max(0.0, std::min(12800.0 - view.pitch_range, std::max(0.0, view.pitch_low + args.cents)));
    return Value::object({{"pitch_low", view.pitch_low}, {"start", view.start}});
}

}  // namespace

CommandSpec row_scroll() {
    return command<Scroll>({.name = "view.scroll",
                            .doc = "Scroll the Note Editor by samples and cents.",
                            .body = scroll});
}

}  // namespace zandrel_vocrest_commands::cmd_view
