// What the timing commands of notes share: the delta of a move, the move of note edges with
// the edge repair pass, the time grid's nearest line, and where notes sit. The bodies write only
// the notes' timing edits (`edits.time`) and revisions, never an analysed span; touching
// neighbours follow a moved edge, and every changed source then gets the edge repair pass (no
// note shorter than 1 ms, none starting before the previous one ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"

namespace zandrel_vocrest_commands::cmd_note {

/// The largest time move of one command, either way: a minute (the longest edit delta the
/// render takes), as many samples at 384 kHz, 120 beats (a minute at 120 BPM).
inline constexpr double max_move_seconds = 60.0;
inline constexpr double max_move_samples = 60.0 * 384000.0;
inline constexpr double max_move_beats = 120.0;

/// A move of whole notes or of the Time Tool's handle; the first field given wins.
struct Delta {
    selector::SelectText select;
    std::optional<std::int64_t> samples;
    std::optional<double> seconds;
    std::optional<double> beats;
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

/// The edge repair pass over one source: each note's edge and handle deltas are held to a
/// minute at the source rate (`max_move_seconds`, whatever the moves add up to), a note shorter
/// than 1 ms (the source rate / 1000 samples) is lengthened to exactly that, then a note starting before the previous note's
/// edited end is moved to start there, in list order. Raises no revision and no manual mark.
void repair_edges(zandrel_vocrest_model::Source& source);

/// Where a note sits in the document's note lists.
struct Place {
    zandrel_vocrest_model::Source* source = nullptr;
    std::size_t index = 0;
};

/// The place of the note with that id; none when no source holds it.
std::optional<Place> place_of(zandrel_vocrest_model::Document& document, std::uint64_t id);

/// The earliest edited start of the named notes on the project timeline; +inf without one.
double earliest_start(const zandrel_vocrest_model::Document& document, const std::vector<std::uint64_t>& ids);

/// Seconds as samples at the document's rate, rounded half away from zero.
std::int64_t seconds_to_samples(const zandrel_vocrest_model::Document& document, double seconds);

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Delta> {
    using T = zandrel_vocrest_commands::cmd_note::Delta;
    static constexpr std::string_view name = "Delta";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("samples", &T::samples).range(-zandrel_vocrest_commands::cmd_note::max_move_samples,
                                            zandrel_vocrest_commands::cmd_note::max_move_samples),
        field("seconds", &T::seconds).range(-zandrel_vocrest_commands::cmd_note::max_move_seconds,
                                            zandrel_vocrest_commands::cmd_note::max_move_seconds),
        field("beats", &T::beats).range(-zandrel_vocrest_commands::cmd_note::max_move_beats,
                                        zandrel_vocrest_commands::cmd_note::max_move_beats));
};
