// The navigator strip and the follow-playhead scroll.
#include "zandrel_vocrest_ui/navigator.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_ui/neu.h"

namespace zandrel_vocrest_ui::navigator {
namespace {

using zandrel_vocrest_json::Value;

// An explicit activation edit decides in either direction. Only when none is set does the note's
// kind count.
bool sounds(const zandrel_vocrest_model::Note& note) {
    return note.edits.assignment.activated.value_or(note.kind == zandrel_vocrest_model::NoteKind::active);
}

}  // namespace

// The range covers sample 0, the document's end and the whole view, even where the view is
// scrolled outside the document. A view from -500 to 500 over a document of 48000 samples gives
// -500 to 48000. The first value is at most 0 and the second at least 1, so x_of in show does not
// divide by zero.
std::pair<double, double> extent(const Session& session) {
    const auto& v = session.view;
    const double first = std::min(v.start, 0.0);
    const double end = std::max({v.start + v.length, static_cast<double>(session.document.length()), 1.0});
    return {first, end};
}

// Draws the sounding notes as bars, then the view frame over them, and turns a click or drag into
// a scroll. The pointer is handled with the same extent that was used for drawing, so the view
// goes to the place seen under the pointer.
void show(toolkit::Area& area, Rect rect, const Session& session, const style::Palette& palette, CommandQueue& queue) {
    const toolkit::Response response = area.interact(rect, area.make_id("navigator"), toolkit::Sense::click_and_drag);
    area.record(response, toolkit::Role::group, "Navigator");
    const toolkit::Painter p = area.painter();
    // Plain names rather than a structured binding: the lambda below uses `first`, which
    // clang before version 16 refuses to capture from a binding.
    const std::pair<double, double> ends = extent(session);
    const double first = ends.first;
    const double span = ends.second - first;
    const float left = rect.min.x;
    const float width = rect.width();
    auto x_of = [&](double s) { return left + width * static_cast<float>((s - first) / span); };

    p.line({rect.min.x, rect.min.y + 0.5f}, {rect.max.x, rect.min.y + 0.5f}, 1.0f, palette.ink.weakened(0.06f));
    const float yc = rect.centre().y;
    const auto& document = session.document;
    const toolkit::Colour bar = palette.text_faint.weakened(0.45f);
    for (const auto& source : document.sources) {
        // Note spans count from their source's start, so the origin has to be added before x_of
        // can place them on the document's time line.
        const double origin = static_cast<double>(document.source_origin(source.id));
        for (std::size_t i = 0; i < source.notes.size(); ++i) {
            const auto& note = source.notes[i];
            if (!sounds(note)) continue;
            const auto e = note.edited_span();
            const float xs = x_of(static_cast<double>(e.start) + origin);
            // A note gets at least one point of width, since at this scale a short one could
            // otherwise shrink to nothing.
            float xr = std::max(xs + 1.0f, x_of(static_cast<double>(e.end) + origin));
            if (std::isnan(xr)) xr = xs + 1.0f;
            if (xs > rect.max.x || xr < rect.min.x) continue;
            // Half the bar's height follows the gain within 6 dB either way: 0 dB gives 4 points,
            // +6 dB gives 6.5 and -6 dB gives 1.5. Larger gains change nothing more.
            const float hh = std::max(std::clamp(note.edits.gain_db / 6.0f, -1.0f, 1.0f) * 2.5f + 4.0f, 1.5f);
            p.fill_rect({{xs, yc - hh}, {xr, yc + hh}}, 2.0f, bar);
        }
    }
    const auto& v = session.view;
    float l = x_of(v.start);
    float r = x_of(v.start + v.length);
    // The frame is cut to the strip, and an edge that comes out as NaN is replaced by the strip's
    // own edge on that side.
    l = std::isnan(l) ? rect.min.x : std::max(l, rect.min.x);
    r = std::isnan(r) ? rect.max.x : std::min(r, rect.max.x);
    if (r - l > 2.0f) {
        const Rect view_rect{{l, rect.min.y + 2.0f}, {r, rect.max.y - 2.0f}};
        neu::raised(p, view_rect, palette.control_hover.weakened(0.35f), palette, {.radius = 4.0f});
        p.stroke_rect(view_rect, 4.0f, 1.0f, palette.accent_soft.weakened(0.6f));
    }
    if ((response.clicked || response.dragging) && response.pointer) {
        // Puts the middle of the view under the pointer. With an extent of 0 to 48000, a strip 480
        // points wide, the pointer 240 points in and a view of 4000 samples, the target start is
        // 24000 - 2000 = 22000.
        const double target =
            first + span * (response.pointer->x - left) / std::max(width, 1.0f) - v.length / 2.0;
        const double delta = target - v.start;
        // view.scroll takes a distance, not a position. Distances of one sample or less are
        // dropped, so holding the pointer still on a view already centred there does not queue a
        // command every frame.
        if (std::abs(delta) > 1.0) queue.push_back({"view.scroll", Value::object({{"samples", delta}})});
    }
}

}  // namespace zandrel_vocrest_ui::navigator

namespace zandrel_vocrest_ui {

// Keeps the playhead in view during playback. Following pauses while the pointer is over the
// canvas or notes are selected, so the view does not move away during editing.
std::optional<QueuedCommand> auto_scroll(const Session& session, Host& host, bool pointer_over_canvas,
                                         FollowSettings follow) {
    const auto& v = session.view;
    if (!v.auto_scroll || !host.playing() || pointer_over_canvas || !session.document.selection.empty())
        return std::nullopt;
    const double p = static_cast<double>(host.position());
    // No scroll is needed while the playhead lies between the view's start and the follow_end
    // fraction of its length. Leaving that window on either side, by playing on or by jumping
    // back, triggers one.
    if (v.start <= p && p < v.start + follow.follow_end * v.length) return std::nullopt;
    // Places the playhead at the follow_lead fraction of the view. With start 0, length 1000,
    // follow_end 0.9, follow_lead 0.1 and the playhead at 950, it scrolls by 850. follow_lead must
    // be at least 0 and below follow_end, or the new view would fail the test above and scroll
    // again each frame.
    return QueuedCommand{"view.scroll",
                         zandrel_vocrest_json::Value::object({{"samples", p - follow.follow_lead * v.length - v.start}})};
}

}  // namespace zandrel_vocrest_ui
