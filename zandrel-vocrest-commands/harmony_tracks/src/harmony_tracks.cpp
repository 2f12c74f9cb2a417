/*
 * Helpers for harmony edits measured in beats: they round a beat to a grid, refuse unusable
 * ranges, list the keys that share one set of notes, and word common errors. They work on their
 * arguments alone, except scale_follows_first_key, which writes the document's scale.
 */
#include "zandrel_vocrest_commands/harmony_tracks.h"
#include "zandrel_vocrest_json/short_number.h"

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/key.h"

namespace zandrel_vocrest_commands::harmony_tracks {

namespace {

// Semitones of each mode above the major key of the same notes, in mode order.
constexpr int parent_offset[] = {0, 9, 2, 4, 5, 7, 11};

// The second modulo is for negative input, whose remainder is negative in C++: -2 gives -2, then
// 10.
std::uint8_t pitch_class(int value) { return static_cast<std::uint8_t>(((value % 12) + 12) % 12); }

}  // namespace

// The grid is a quarter beat when fine, else a whole beat: 2.6 becomes 2.5 or 3, and 2.5 on the
// whole grid becomes 3.
double snap(double beat, bool fine) {
    const double grid = fine ? 0.25 : 1.0;
    return zandrel_vocrest_math::numeric::round_half_away(beat / grid) * grid;
}

CmdResult<void> check_range(double start, double end, bool allow_empty) {
    const bool ordered = allow_empty ? start <= end : start < end;
    // Order alone would let infinite bounds through, hence the finite tests.
    if (!std::isfinite(start) || !std::isfinite(end) || !ordered) return invalid_args("empty beat range");
    return {};
}

std::string beat_text(double beat) { return zandrel_vocrest_json::format_short(beat); }

std::optional<std::vector<std::pair<std::uint8_t, KeyMode>>> key_ring(std::uint8_t tonic, KeyMode mode) {
    if (mode == KeyMode::open) return std::nullopt;
    // Finds the major key with the same notes: tonic 2 in dorian gives 2 - 2 = 0, tonic 0 in minor
    // gives 0 - 9 = -9, which pitch_class later wraps to 3.
    const int parent = static_cast<int>(tonic) - parent_offset[static_cast<int>(mode)];
    static constexpr std::pair<int, KeyMode> order[] = {
        {0, KeyMode::major},      {2, KeyMode::dorian}, {4, KeyMode::phrygian}, {5, KeyMode::lydian},
        {7, KeyMode::mixolydian}, {9, KeyMode::minor},  {11, KeyMode::locrian}};
    std::vector<std::pair<std::uint8_t, KeyMode>> ring;
    ring.reserve(7);
    // The ring starts at the parent major key, not at the key passed in.
    for (const auto& [offset, ring_mode] : order) ring.emplace_back(pitch_class(parent + offset), ring_mode);
    return ring;
}

void scale_follows_first_key(zandrel_vocrest_model::Document& document) {
    // With no keys, or an open first key, the present scale stays as it is.
    if (document.keys.empty() || document.keys.front().mode == KeyMode::open) return;
    document.scale = document.keys.front().scale();
}

zandrel_vocrest_json::Value key_value(std::uint8_t tonic, KeyMode mode) {
    return zandrel_vocrest_json::Value::object(
        {{"mode", std::string(zandrel_vocrest_json::Enum<KeyMode>::names[static_cast<std::size_t>(mode)])},
         {"tonic", static_cast<std::uint64_t>(tonic)}});
}

namespace detail {
CmdResult<void> no_such_span() { return invalid_args("no such span"); }
CmdResult<void> no_room() { return invalid_args("no room to move the border"); }
CmdResult<void> no_change(double beat) { return invalid_args("no change at beat " + beat_text(beat)); }
}  // namespace detail

}  // namespace zandrel_vocrest_commands::harmony_tracks
