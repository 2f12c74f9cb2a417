// scale.insert_interval: Tuning Ruler, a new degree after another, by default halfway to the next.
#include <charconv>

#include "common/tuning_common.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Splits the gap between a chosen degree and its upper neighbour. The arguments are read through
// the Record below, the position is checked against the current steps, and the new degree goes in
// directly behind the chosen one. A copy of the scale taken before the edit is handed to
// reflect_notes afterwards, so the copy has to come first and the reflection last.
struct Insert {
    std::uint64_t after = 0;
    std::optional<double> cents;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

// The namespace is closed above because a specialisation must be declared in a namespace that
// encloses its template. It also has to stand before command<Insert> is used below.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Insert> {
    using T = zandrel_vocrest_commands::cmd_scale::Insert;
    static constexpr std::string_view name = "Insert";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("after", &T::after).required(),
                   field("cents", &T::cents)
                       .range(-zandrel_vocrest_commands::arg_range::pitch_cents, zandrel_vocrest_commands::arg_range::pitch_cents));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The shortest decimal that reads back as the value, without an exponent ("200", "312.5").
std::string plain_number(double value) {
    // Fixed notation can run to more than 300 characters for the largest and smallest doubles; 512
    // holds any finite value, so the result code needs no branch.
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, written.ptr);
}

CmdResult<Value> insert_interval(Session& session, Insert args) {
    auto old_scale = unlocked_copy(session);
    if (!old_scale) return cmd_fail(std::move(old_scale).error());
    Scale& scale = session.document.scale;
    if (args.after >= scale.steps.size()) return invalid_args("no such degree");
    const auto after = static_cast<std::size_t>(args.after);
    const double lower = scale.steps[after].cents;
    // The last degree has no successor, so the period closes its gap. With steps 0, 200, 400 and a
    // period of 1200, after = 1 gives a default of 300 and after = 2 gives 800.
    const double upper = after + 1 < scale.steps.size() ? scale.steps[after + 1].cents : scale.period_cents;
    const double cents = args.cents.value_or((lower + upper) * 0.5);
    // Both bounds are strict, so a new degree can't coincide with a neighbour. Written as a
    // negation, the test also refuses NaN, and it refuses everything when the gap is empty.
    if (!(lower < cents && cents < upper))
        return invalid_args("the new interval must lie between " + plain_number(lower) + " and " + plain_number(upper) +
                            " cents");
    scale.steps.insert(scale.steps.begin() + static_cast<std::ptrdiff_t>(after + 1),
                       ScaleStep{cents, DegreeKind::primary, {}});
    scale_edit::reflect_notes(session, *old_scale);
    return Value::object({{"cents", cents}, {"index", args.after + 1}});
}

}  // namespace

CommandSpec row_insert_interval() {
    return command<Insert>({.name = "scale.insert_interval",
                            .doc = "Tuning Ruler: insert an interval after degree `after` at `cents` (default halfway "
                                   "to the next degree).",
                            .body = insert_interval,
                            .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
