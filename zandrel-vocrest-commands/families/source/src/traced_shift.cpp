// The traced shift of a source: validated points and spans from the arguments or a JSON file.
#include <cmath>
#include <utility>

#include "bodies.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/reader.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace json = zandrel_vocrest_json;

namespace {

// Accepts finite pairs ordered by their first element, the time. Times 0, 1, 1, 2 pass, while 0,
// 2, 1 fails at index 2. An empty list is refused here, which set_traced_shift relies on when it
// calls front() and back().
CmdResult<void> check_points(const std::vector<Pair>& points) {
    if (points.empty()) return failed("traced_shift has no points");
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Finiteness is tested on its own because a NaN time compares false with its neighbours
        // and would slip through the order test.
        const bool finite = std::isfinite(points[i][0]) && std::isfinite(points[i][1]);
        if (!finite || (i > 0 && points[i][0] < points[i - 1][0]))
            return failed("traced_shift points must be finite and in increasing time");
    }
    return {};
}

// A span that is not finite or ends before it starts would reach the renderer as a range it
// cannot place; such spans are refused rather than stored.
CmdResult<void> check_spans(const std::vector<Pair>& spans) {
    // A zero-length span such as {2, 2} passes, and so does an empty list. Spans are not compared
    // with one another or with the points.
    for (const auto& span : spans) {
        if (!std::isfinite(span[0]) || !std::isfinite(span[1]) || span[1] < span[0])
            return failed("mask spans must be finite and end no earlier than they start");
    }
    return {};
}

}  // namespace

CmdResult<Value> set_traced_shift(Session& session, SetTracedShift args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());

    // Stays empty when clear is set; assigning it below then removes the stored shift, and any
    // path or points given alongside are ignored.
    std::optional<zandrel_vocrest_model::TracedShift> traced;
    if (!args.clear) {
        std::vector<Pair> points;
        // Optional so that a missing mask, which gets a default span, stays distinct from an empty
        // one, which is stored with no spans.
        std::optional<std::vector<Pair>> spans;
        if (args.path) {
            auto text = read_file(*args.path);
            if (!text) return cmd_fail(std::move(text).error());
            auto file = json::read<TracedShiftFile>(*text);
            if (!file) return failed(file.error().message);
            points = std::move(file->traced_shift);
            spans = std::move(file->mask);
        } else {
            // Missing points become an empty list, so check_points reports them.
            points = args.traced_shift.value_or(std::vector<Pair>{});
            spans = std::move(args.mask);
        }
        auto valid = check_points(points);
        if (!valid) return cmd_fail(std::move(valid).error());
        if (spans) {
            auto spans_valid = check_spans(*spans);
            if (!spans_valid) return cmd_fail(std::move(spans_valid).error());
        } else {
            // Points at times 0.5, 1.0 and 2.0 give the single span {0.5, 2.0}. This has to read
            // points before they are moved into traced.
            spans = std::vector<Pair>{Pair{points.front()[0], points.back()[0]}};
        }
        traced = zandrel_vocrest_model::TracedShift{std::move(points), std::move(*spans)};
    }

    // The source is opened for change after the checks, so refused input leaves it untouched.
    auto source = util::source_mut(session.document, *id);
    if (!source) return cmd_fail(std::move(source).error());
    // Both counts are taken before traced is moved into the source.
    const std::size_t point_count = traced ? traced->points.size() : 0;
    const std::size_t span_count = traced ? traced->spans.size() : 0;
    (*source)->traced_shift = std::move(traced);
    // Clearing the shift raises the revisions too.
    for (auto& note : (*source)->notes.edit()) ++note.revision;
    return Value::object({{"points", point_count}, {"source", *id}, {"spans", span_count}});
}

}  // namespace zandrel_vocrest_commands::cmd_source
