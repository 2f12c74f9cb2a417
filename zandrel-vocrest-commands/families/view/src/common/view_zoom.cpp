/*
 * Finds the smallest time and pitch box around the selected notes, then sets the view to that box
 * plus margins.
 */
#include "zandrel_vocrest_commands/view_zoom.h"

#include <algorithm>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace numeric = zandrel_vocrest_math::numeric;

CmdResult<void> zoom_to_selection(Session& session) {
    const auto& document = session.document;
    bool any = false;
    std::int64_t s = 0;
    std::int64_t e = 0;
    double p0 = std::numeric_limits<double>::quiet_NaN();
    double p1 = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t id : document.selection) {
        // Ids that name no note are skipped; the fit fails only if none is found.
        const auto found = document.find_note(id);
        if (!found) continue;
        const std::int64_t origin = document.source_origin(found->source);
        const auto span = found->note->edited_span();
        const std::int64_t start = zandrel_vocrest_model::add_positions(origin, span.start);
        const std::int64_t end = zandrel_vocrest_model::add_positions(origin, span.end);
        s = any ? std::min(s, start) : start;
        e = any ? std::max(e, end) : end;
        any = true;
        const double pitch =
            static_cast<double>(found->note->edited_centre_cents());
        p0 = numeric::nan_min(p0, pitch);
        p1 = numeric::nan_max(p1, pitch);
    }
    if (!any) return failed("nothing selected");
    // Converted before subtracting, so distant bounds cannot overflow the integer type.
    const double d = static_cast<double>(e) - static_cast<double>(s);
    const double m = 0.1 * d;
    // A tenth of the length goes on each side: notes from 1000 to 2000 give start 900, length
    // 1200.
    session.view.start = static_cast<double>(s) - m;
    session.view.length = d + 2.0 * m;
    session.view.pitch_low = p0 - 300.0;
    // The 300 cents on each side keep the range at 600 when all notes share one pitch.
    session.view.pitch_range = (p1 - p0) + 600.0;
    return {};
}

}  // namespace zandrel_vocrest_commands::cmd_view
