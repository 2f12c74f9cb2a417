// selection.lasso: the notes inside a rectangle of time and pitch.
#include <unordered_set>

#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

namespace {

// The rectangle: `start` and `end` in project samples, the pitches in cents.
struct Lasso {
    double start = 0.0;
    double end = 0.0;
    float pitch_low = 0.0f;
    float pitch_high = 0.0f;
    bool add = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_selection

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_selection::Lasso> {
    using T = zandrel_vocrest_commands::cmd_selection::Lasso;
    static constexpr std::string_view name = "Lasso";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The four edges are required. `add` is not, and its initial value false replaces the
    // selection.
    static constexpr auto fields = field_list(
        field("start", &T::start)
            .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
            .required(),
        field("end", &T::end)
            .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples)
            .required(),
        field("pitch_low", &T::pitch_low)
            .range(-zandrel_vocrest_commands::arg_range::view_cents, zandrel_vocrest_commands::arg_range::view_cents)
            .required(),
        field("pitch_high", &T::pitch_high)
            .range(-zandrel_vocrest_commands::arg_range::view_cents, zandrel_vocrest_commands::arg_range::view_cents)
            .required(),
        field("add", &T::add));
};

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

CmdResult<Value> lasso(Session& session, Lasso args) {
    // With `add` the former ids come first and keep their order.
    Ids next = args.add ? session.document.selection : Ids{};
    std::unordered_set<std::uint64_t> present(next.begin(), next.end());
    const Ids inside = in_document_order(session.document, [&](const Note& note, std::int64_t origin) {
        const auto span = note.edited_span();
        const double o = static_cast<double>(origin);
        const float p = note.edited_centre_cents();
        // Note spans count from their source's origin, so the origin is added before comparing
        // with project samples. Time edges are exclusive, so mere contact is not enough: a span
        // 100 to 200 with origin 1000 ends at 1200 and misses a rectangle starting at 1200. Pitch
        // edges are inclusive, and a NaN pitch fails both comparisons, so such a note is left out.
        return static_cast<double>(span.start) + o < args.end && o + static_cast<double>(span.end) > args.start &&
               args.pitch_low <= p && p <= args.pitch_high;
    });
    // insert() reports true only for an id not yet present, which keeps the result free of repeats
    // of selected notes: selection 5, 2 and inside 2, 7 give 5, 2, 7.
    for (std::uint64_t id : inside)
        if (present.insert(id).second) next.push_back(id);
    return replace(session.document, std::move(next));
}

}  // namespace

CommandSpec row_lasso() {
    return command<Lasso>({.name = "selection.lasso",
                           .doc = "Select notes inside a rectangle of time (project samples) and pitch (cents). `add` "
                                  "keeps the selection.",
                           .body = lasso});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
