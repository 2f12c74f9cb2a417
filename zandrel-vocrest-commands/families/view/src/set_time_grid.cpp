// view.set_time_grid: the document's time grid, from its text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace {

// Turns a short text into a time grid and stores it in the document's preferences. The parser
// tries the fixed words, then the seconds form, then the note divisions, and a refusal returns
// before anything is written. The answer repeats the text as it was given, not a normalised form.
// The row asks for an undo snapshot.
struct Grid {
    std::string grid;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_view

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_view::Grid> {
    using T = zandrel_vocrest_commands::cmd_view::Grid;
    static constexpr std::string_view name = "Grid";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("grid", &T::grid).required());
};

namespace zandrel_vocrest_commands::cmd_view {

using zandrel_vocrest_model::TimeGrid;

namespace {

// Reads a time grid text ("off", "bar", "auto", "seconds:<s>", "1/<n>" with an optional "T").
// A zero, negative or non-finite number of seconds and a division of 0 are refused with
// "bad grid {}": snapping to such a grid would divide by zero.
CmdResult<TimeGrid> parse_grid(std::string_view text) {
    if (text == "auto") return TimeGrid::automatic();
    if (text == "off") return TimeGrid::off();
    if (text == "bar") return TimeGrid::bar();
    const std::string bad_grid = "bad grid " + std::string(text);
    static constexpr std::string_view seconds_prefix = "seconds:";
    if (text.size() >= seconds_prefix.size() && text.substr(0, seconds_prefix.size()) == seconds_prefix) {
        auto seconds = util::parse_decimal(text.substr(seconds_prefix.size()));
        if (!seconds) return invalid_args("bad seconds");
        // NaN compares false with `<= 0.0`, so the finite test is needed to stop it.
        if (!std::isfinite(*seconds) || *seconds <= 0.0) return invalid_args(bad_grid);
        return TimeGrid::every_seconds(*seconds);
    }
    std::string_view rest = text;
    // Must be read before the loop strips the marks. The loop takes every trailing T, so "1/8TT"
    // reads like "1/8T": division 8, triplet.
    const bool triplet = !rest.empty() && (rest.back() == 'T' || rest.back() == 't');
    while (!rest.empty() && (rest.back() == 'T' || rest.back() == 't')) rest.remove_suffix(1);
    if (rest.size() < 2 || rest.substr(0, 2) != "1/") return invalid_args(bad_grid);
    std::string_view digits = rest.substr(2);
    // `from_chars` takes no leading plus, so one is dropped here: "1/+8" gives 8, while "1/++8"
    // fails the digit test.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Empty digits need their own test, because `all_of` is true for an empty range and "1/" would
    // pass.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return invalid_args(bad_grid);
    std::uint32_t division = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), division);
    // A division above 4294967295 does not fit the 32-bit result; `from_chars` reports it as an
    // error and the text is refused.
    if (error != std::errc() || end != digits.data() + digits.size() || division == 0) return invalid_args(bad_grid);
    return TimeGrid::note(division, triplet);
}

CmdResult<Value> set_time_grid(Session& session, Grid args) {
    auto grid = parse_grid(args.grid);
    if (!grid) return cmd_fail(std::move(grid).error());
    session.document.prefs.time_grid = *grid;
    return Value::object({{"grid", args.grid}});
}

}  // namespace

CommandSpec row_set_time_grid() {
    return command<Grid>({.name = "view.set_time_grid",
                          .doc = "Set the Time Grid: off, seconds:<s>, bar, 1/4, 1/8T, auto.",
                          .body = set_time_grid, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_view
