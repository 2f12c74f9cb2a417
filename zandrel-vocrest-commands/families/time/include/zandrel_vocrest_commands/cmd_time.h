// The note timing family: moving, stretching, time handles, attack speeds and snapping notes
// to the time grid. The bodies write only the notes' timing edits (`edits.time`) and
// revisions, never an analysed span; touching neighbours follow a moved edge, and every
// changed source then gets the edge repair pass (no note shorter than 1 ms, none starting
// before the previous one ends). `grid_snap` is shared with the note editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/cmd_note.h"
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_time {

/// A move of whole notes or of the Time Tool's handle; the first field given wins.
struct Delta {
    std::optional<std::string> select;
    std::optional<std::int64_t> samples;
    std::optional<double> seconds;
    std::optional<double> beats;
};
struct Stretch {
    std::optional<std::string> select;
    std::string edge;
    std::optional<std::int64_t> samples;
    std::optional<double> seconds;
    std::optional<double> factor;
};
struct Handle {
    std::uint64_t note = 0;
    std::int64_t position = 0;
    std::int64_t samples = 0;
    std::optional<double> seconds;
};
struct Attack {
    std::optional<std::string> select;
    float value = 0.0f;
};
struct QuantizeOne {
    std::optional<std::string> select;
    double intensity_pct = 100.0;
};

/// The delta of `args` in project samples, a beat delta measured at `anchor` (project
/// samples); the invalid-arguments error "give samples, seconds or beats" without one.
CmdResult<std::int64_t> delta_samples(const zandrel_vocrest_model::Document& document, const Delta& args,
                                      double anchor);

/// Which edges of a note `shift_edges` moves.
struct EdgeShift {
    std::uint64_t note = 0;
    std::int64_t delta = 0;
    bool start = true;
    bool end = true;
};

/// Moves the chosen edges of the note by the delta (touching neighbours follow and get a new
/// revision), marks the note's timing as set by hand, raises its revision and repairs its
/// source's edges. An id that names no note changes nothing.
void shift_edges(std::vector<zandrel_vocrest_model::Source>& sources, const EdgeShift& shift);

/// The edge repair pass over one source: a note shorter than 1 ms (the source rate / 1000
/// samples) is lengthened to exactly that, then a note starting before the previous note's
/// edited end is moved to start there, in list order. Raises no revision and no manual mark.
void repair_edges(zandrel_vocrest_model::Source& source);

/// The nearest line of the document's time grid to a project position (samples, not rounded
/// to a whole sample); the position itself with the grid off or a grid without usable lines.
double grid_snap(const zandrel_vocrest_model::Document& document, double position);

CmdResult<Value> move_notes(Session& session, Delta args);
CmdResult<Value> stretch(Session& session, Stretch args);
/// {"changed": [ids], "clamped_seconds": how far the request was held back}
CmdResult<Value> move_handle(Session& session, Delta args);
CmdResult<Value> add_handle(Session& session, Handle args);
CmdResult<Value> remove_handles(Session& session, cmd_note::Select args);
CmdResult<Value> set_attack_speed(Session& session, Attack args);
CmdResult<Value> quantize_time(Session& session, QuantizeOne args);

/// The family's seven entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_time

// ---- JSON records -------------------------------------------------------------

namespace zandrel_vocrest_json {

template <>
struct Record<zandrel_vocrest_commands::cmd_time::Delta> {
    using T = zandrel_vocrest_commands::cmd_time::Delta;
    static constexpr std::string_view name = "Delta";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select), field("samples", &T::samples),
                                                   field("seconds", &T::seconds), field("beats", &T::beats));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_time::Stretch> {
    using T = zandrel_vocrest_commands::cmd_time::Stretch;
    static constexpr std::string_view name = "Stretch";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select), field("edge", &T::edge).required().describe("\"start\" or \"end\"."),
        field("samples", &T::samples), field("seconds", &T::seconds),
        field("factor", &T::factor)
            .describe("Scale the note length by this factor instead of a delta (end edge only)."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_time::Handle> {
    using T = zandrel_vocrest_commands::cmd_time::Handle;
    static constexpr std::string_view name = "Handle";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("note", &T::note).required(),
        field("position", &T::position).required().describe("Source sample position inside the note."),
        field("samples", &T::samples).describe("Output delta in samples."), field("seconds", &T::seconds));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_time::Attack> {
    using T = zandrel_vocrest_commands::cmd_time::Attack;
    static constexpr std::string_view name = "Attack";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select), field("value", &T::value).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_time::QuantizeOne> {
    using T = zandrel_vocrest_commands::cmd_time::QuantizeOne;
    static constexpr std::string_view name = "QuantizeOne";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("intensity_pct", &T::intensity_pct).describe("Quantize strength in percent (100 snaps fully)."));
};

}  // namespace zandrel_vocrest_json
