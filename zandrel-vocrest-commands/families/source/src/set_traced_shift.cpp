// The traced shift of a source: validated points and spans from the arguments or a JSON file.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/reader.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

/// [seconds, cents] or [start seconds, end seconds].
using Pair = std::array<double, 2>;

/// A traced shift moves the pitch as far as a note's own offset may: four octaves either way.
inline constexpr double max_shift_cents = arg_range::semitones * 100.0;

// Arguments of source.set_traced_shift. They offer three ways in, tried in this order: clear, then
// path, then the inline traced_shift with its optional mask. A later one is not looked at when an
// earlier one applies.
struct SetTracedShift {
    std::optional<std::uint32_t> source;
    std::optional<std::vector<Pair>> traced_shift;
    std::optional<std::vector<Pair>> mask;
    std::optional<std::string> path;
    bool clear = false;
};

/// The file a traced shift may be read from.
struct TracedShiftFile {
    std::vector<Pair> traced_shift;
    // Absent and empty differ: an absent mask is filled in from the points, while an empty list is
    // stored as no spans.
    std::optional<std::vector<Pair>> mask;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

// The four limits of pair_ranges are two for the seconds and two for the cents of a point. A mask
// span holds seconds in both places, so a single range covers it. Negative seconds are within
// range.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::SetTracedShift> {
    using T = zandrel_vocrest_commands::cmd_source::SetTracedShift;
    static constexpr std::string_view name = "SetTracedShift";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // None of the fields is marked required, because which ones are needed depends on the others;
    // the body finds out when points are missing.
    static constexpr auto fields = field_list(
        field("source", &T::source),
        field("traced_shift", &T::traced_shift)
            .pair_ranges(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds,
                         -zandrel_vocrest_commands::cmd_source::max_shift_cents,
                         zandrel_vocrest_commands::cmd_source::max_shift_cents)
            .describe("`[seconds, cents]` points in increasing time (seconds from the first sample of the source)."),
        field("mask", &T::mask)
            .range(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds)
            .describe("`[start seconds, end seconds]` spans the curve applies to (the voiced mask); omitted means from "
                      "the first point to the last."),
        field("path", &T::path)
            .describe("A JSON file `{\"traced_shift\": [[t, cents], ...], \"mask\": [[a, b], ...]}` read in place of "
                      "the two arguments above (a relative path is resolved against the working folder)."),
        field("clear", &T::clear).describe("Remove the traced shift."));
};
// Unlike the command's arguments, the file may hold members that are not listed here, and they are
// skipped. The limits repeat those of the arguments, so a curve is bounded alike whichever way it
// arrives.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::TracedShiftFile> {
    using T = zandrel_vocrest_commands::cmd_source::TracedShiftFile;
    static constexpr std::string_view name = "TracedShiftFile";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("traced_shift", &T::traced_shift)
                       .required()
                       .pair_ranges(-zandrel_vocrest_commands::arg_range::seconds,
                                    zandrel_vocrest_commands::arg_range::seconds,
                                    -zandrel_vocrest_commands::cmd_source::max_shift_cents,
                                    zandrel_vocrest_commands::cmd_source::max_shift_cents),
                   field("mask", &T::mask)
                       .range(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds));
};

namespace zandrel_vocrest_commands::cmd_source {

namespace json = zandrel_vocrest_json;

namespace {

// Accepts a non-empty list of finite points whose times do not go backwards. Two points may share
// a time, which allows a step in the curve: times 0, 1, 1, 2 pass, while 0, 2, 1 fail at the third
// point.
CmdResult<void> check_points(const std::vector<Pair>& points) {
    if (points.empty()) return failed("traced_shift has no points");
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The order test alone would not catch a NaN time, since comparisons with NaN are false.
        const bool finite = std::isfinite(points[i][0]) && std::isfinite(points[i][1]);
        if (!finite || (i > 0 && points[i][0] < points[i - 1][0]))
            return failed("traced_shift points must be finite and in increasing time");
    }
    return {};
}

// A span that is not finite or ends before it starts would reach the renderer as a range it
// cannot place; such spans are refused rather than stored.
CmdResult<void> check_spans(const std::vector<Pair>& spans) {
    // Each span is judged alone; order and overlap between spans are not examined. A span of zero
    // length passes.
    for (const auto& span : spans) {
        if (!std::isfinite(span[0]) || !std::isfinite(span[1]) || span[1] < span[0])
            return failed("mask spans must be finite and end no earlier than they start");
    }
    return {};
}

// Builds and validates the complete shift before asking for the source to change, so a bad file or
// bad points leave the previous shift in place. The same final steps serve both setting and
// clearing.
CmdResult<Value> set_traced_shift(Session& session, SetTracedShift args) {
    auto id = util::pick_source(session.document, args.source);
    if (!id) return cmd_fail(std::move(id).error());

    // Stays empty when clear is given, and assigning that empty value further down is what removes
    // the shift.
    std::optional<zandrel_vocrest_model::TracedShift> traced;
    if (!args.clear) {
        std::vector<Pair> points;
        std::optional<std::vector<Pair>> spans;
        // The file replaces both inline arguments. If it has no mask, the inline mask is not used
        // in its place; the span is derived from the file's points.
        if (args.path) {
            auto text = read_file(*args.path);
            if (!text) return cmd_fail(std::move(text).error());
            // Tested separately so that an empty file gets a plain message instead of a parser
            // error.
            if (text->empty()) return failed(*args.path + ": empty file, not a traced shift");
            auto file = json::read<TracedShiftFile>(*text);
            if (!file) return failed(*args.path + ": not a traced shift", std::move(file).error());
            points = std::move(file->traced_shift);
            spans = std::move(file->mask);
        } else {
            // Missing points become an empty list, so check_points reports them the same way as a
            // list given empty.
            points = args.traced_shift.value_or(std::vector<Pair>{});
            spans = std::move(args.mask);
        }
        auto valid = check_points(points);
        if (!valid) return cmd_fail(std::move(valid).error());
        if (spans) {
            auto spans_valid = check_spans(*spans);
            if (!spans_valid) return cmd_fail(std::move(spans_valid).error());
        } else {
            // Covers the curve from its first point to its last: points at 0.5, 1.2 and 2.0
            // seconds give the single span 0.5 to 2.0. This relies on check_points having refused
            // an empty list, since front and back need an element, and on the times being in
            // order.
            spans = std::vector<Pair>{Pair{points.front()[0], points.back()[0]}};
        }
        // The points are moved away here, so the default span has to be computed before this line.
        traced = zandrel_vocrest_model::TracedShift{std::move(points), std::move(*spans)};
    }

    auto source = util::source_mut(session.document, *id);
    if (!source) return cmd_fail(std::move(source).error());
    // Both counts are taken before traced is moved into the source; read afterwards, they would
    // come from moved-from vectors. Clearing reports zero for both.
    const std::size_t point_count = traced ? traced->points.size() : 0;
    const std::size_t span_count = traced ? traced->spans.size() : 0;
    (*source)->traced_shift = std::move(traced);
    // The shift applies across the source's notes, so each one's revision goes up, on clearing as
    // well, to make renders with the old curve stale.
    for (auto& note : (*source)->notes.edit()) ++note.revision;
    return Value::object({{"points", point_count}, {"source", *id}, {"spans", span_count}});
}

}  // namespace

// The snapshot undo covers both the replaced curve and the raised note revisions, which live in
// the document.
CommandSpec row_set_traced_shift() {
    return command<SetTracedShift>({.name = "source.set_traced_shift",
                                    .doc = "Set a source's traced shift: a pitch shift curve in cents over time and "
                                           "the spans it applies to, which the renderer uses in place of the notes' "
                                           "own shift curves; time map, gain and engine are unchanged. `clear` removes "
                                           "it.",
                                    .body = set_traced_shift, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_source
