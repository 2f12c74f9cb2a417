// The view commands: read, zoom, scroll, tool, options by name, and the time grid.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "bodies.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::TimeGrid;

// Reads and changes the note editor's view, and sets the document's time grid from a text.
// Zooming, scrolling, the tool and the named options write the session's view, while the grid goes
// to the document's preferences. `zoom_to_selection` does the fitting for `zoom` and for the host
// selection command, and reads the selection from the document.
CmdResult<Value> get(Session& session, NoArgs) { return json::to_value(session.view); }

// Collects the earliest start, the latest end and the pitch limits in one pass, and writes the
// window only afterwards, so a failure leaves the view as it was. Ids without a note are skipped;
// when none is left the call fails as for an empty selection.
CmdResult<void> zoom_to_selection(Session& session) {
    const auto& document = session.document;
    bool any = false;
    std::int64_t s = 0;
    std::int64_t e = 0;
    // Not started at 0, which would count as a pitch and pull the lower limit down to it.
    double p0 = std::numeric_limits<double>::quiet_NaN();
    double p1 = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t id : document.selection) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const std::int64_t origin = document.source_origin(found->source);
        const auto span = found->note->edited_span();
        // Adding the source's origin puts notes of different sources on one common time axis.
        const std::int64_t start = zandrel_vocrest_model::add_positions(origin, span.start);
        const std::int64_t end = zandrel_vocrest_model::add_positions(origin, span.end);
        // The first note sets both ends; comparing it with the initial 0 would stretch the window
        // to the project start.
        s = any ? std::min(s, start) : start;
        e = any ? std::max(e, end) : end;
        any = true;
        const double pitch =
            static_cast<double>(found->note->analysed.centre_cents + found->note->edits.pitch_offset_cents);
        p0 = numeric::nan_min(p0, pitch);
        p1 = numeric::nan_max(p1, pitch);
    }
    if (!any) return failed("nothing selected");
    // Converted before subtracting, so positions far apart cannot overflow the 64-bit integer.
    const double d = static_cast<double>(e) - static_cast<double>(s);
    // A tenth of the length is added on each side: notes from 1000 to 2000 give start 900 and
    // length 1200.
    const double m = 0.1 * d;
    session.view.start = static_cast<double>(s) - m;
    session.view.length = d + 2.0 * m;
    // 300 cents are added below and above, so a single note at 6000 still gets a window from 5700
    // to 6300.
    session.view.pitch_low = p0 - 300.0;
    session.view.pitch_range = (p1 - p0) + 600.0;
    return {};
}

CmdResult<Value> zoom(Session& session, Zoom args) {
    // The fit comes first, so factors in the same call scale the fitted window.
    if (args.to_selection) {
        auto fitted = zoom_to_selection(session);
        if (!fitted) return cmd_fail(std::move(fitted).error());
    }
    ViewState& view = session.view;
    if (args.time_factor) {
        // The centre is taken before the length changes, and the start is worked out from the
        // clamped length: start 0 and length 1000 at factor 2 give length 500 and start 250.
        const double centre = view.start + view.length * 0.5;
        view.length = std::min(1e10, std::max(64.0, view.length / *args.time_factor));
        view.start = centre - view.length * 0.5;
    }
    if (args.pitch_factor) {
        const double centre = view.pitch_low + view.pitch_range * 0.5;
        view.pitch_range = std::min(12800.0, std::max(200.0, view.pitch_range / *args.pitch_factor));
        view.pitch_low = centre - view.pitch_range * 0.5;
    }
    return json::to_value(session.view);
}

// The outer maximum wins when the window is taller than the axis: a range of 13000 makes the upper
// bound -200, which is raised to 0.
CmdResult<Value> scroll(Session& session, Scroll args) {
    ViewState& view = session.view;
    view.start += args.samples;
    // With a range wider than the whole pitch axis the window starts at 0.
    view.pitch_low = std::max(0.0, std::min(12800.0 - view.pitch_range, std::max(0.0, view.pitch_low + args.cents)));
    return Value::object({{"pitch_low", view.pitch_low}, {"start", view.start}});
}

CmdResult<Value> set_tool(Session& session, SetTool args) {
    session.view.tool = args.tool;
    return Value::object({{"tool", json::to_value(args.tool)}});
}

CmdResult<Value> set_option(Session& session, SetOption args) {
    Value state = json::to_value(session.view);
    Value* member = state.find(args.name);
    if (member == nullptr) return invalid_args("no view option " + args.name);
    *member = std::move(args.value);
    auto read = json::from_value<ViewState>(state);
    if (!read) return invalid_args(read.error().message);
    ViewState& view = session.view;
    // Replaces every field, not just the named one, so a field has to survive being written and
    // read back to keep its value.
    view = std::move(*read);
    view.start_parenthesis = std::min(1.0f, std::max(0.0f, view.start_parenthesis));
    view.start_ball = std::min(view.start_parenthesis, std::max(0.0f, view.start_ball));
    return Value::object({{"ok", true}});
}

CmdResult<TimeGrid> parse_grid(std::string_view text) {
    // The words match exactly: "Bar" falls through to the division form and is refused there.
    if (text == "auto") return TimeGrid::automatic();
    if (text == "off") return TimeGrid::off();
    if (text == "bar") return TimeGrid::bar();
    const std::string bad_grid = "bad grid " + std::string(text);
    static constexpr std::string_view seconds_prefix = "seconds:";
    if (text.size() >= seconds_prefix.size() && text.substr(0, seconds_prefix.size()) == seconds_prefix) {
        auto seconds = util::parse_decimal(text.substr(seconds_prefix.size()));
        if (!seconds) return invalid_args("bad seconds");
        if (!std::isfinite(*seconds) || *seconds <= 0.0) return invalid_args(bad_grid);
        return TimeGrid::every_seconds(*seconds);
    }
    std::string_view rest = text;
    const bool triplet = !rest.empty() && (rest.back() == 'T' || rest.back() == 't');
    while (!rest.empty() && (rest.back() == 'T' || rest.back() == 't')) rest.remove_suffix(1);
    if (rest.size() < 2 || rest.substr(0, 2) != "1/") return invalid_args(bad_grid);
    std::string_view digits = rest.substr(2);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return invalid_args(bad_grid);
    std::uint32_t division = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), division);
    if (error != std::errc() || end != digits.data() + digits.size() || division == 0) return invalid_args(bad_grid);
    return TimeGrid::note(division, triplet);
}

CmdResult<Value> set_time_grid(Session& session, Grid args) {
    auto grid = parse_grid(args.grid);
    if (!grid) return cmd_fail(std::move(grid).error());
    session.document.prefs.time_grid = *grid;
    return Value::object({{"grid", args.grid}});
}

}  // namespace zandrel_vocrest_commands::cmd_view
