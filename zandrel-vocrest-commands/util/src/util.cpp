/*
 * Looks up sources, places clips, parses decimals, draws random numbers and snaps positions to the
 * time grid, on a Document handed in by the caller. Lookups answer with a CmdResult, so an unknown
 * id becomes error text rather than a null pointer. Uniform and normal draws both advance one
 * state through next, so the order of calls decides the values.
 */
#include "zandrel_vocrest_commands/util.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <numbers>
#include <string>
#include <system_error>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::util {

using zandrel_vocrest_json::Value;

CmdResult<zandrel_vocrest_model::Source*> source_mut(zandrel_vocrest_model::Document& document, std::uint32_t id) {
    if (auto* source = document.source(id)) return source;
    return invalid_args("no source " + std::to_string(id));
}

CmdResult<std::uint32_t> source_of(const zandrel_vocrest_model::Document& document, std::uint64_t note) {
    if (auto found = document.find_note(note)) return found->source;
    return invalid_args("no note " + std::to_string(note));
}

// A given id is returned unchecked, even for an empty document; an id no source carries fails
// later, for example in source_mut.
CmdResult<std::uint32_t> pick_source(const zandrel_vocrest_model::Document& document,
                                     std::optional<std::uint32_t> source) {
    if (source) return *source;
    if (document.sources.empty()) return failed("no source in the document");
    return document.sources.front().id;
}

// Moves inside a dead zone of 1 - sqrt(tolerance) pass unchanged; the part beyond is scaled by
// that same width. Tolerance 0.25 gives 0.5, so 0.3 stays 0.3 and -2.0 becomes -(0.5 + 1.5 * 0.5)
// = -1.25. Tolerance 1 gives 0 and flattens finite moves to a signed zero.
double tolerance_move(double delta, double tolerance) {
    const double t = zandrel_vocrest_math::numeric::clamp(tolerance, 0.0, 1.0);
    const double dead = 1.0 - std::sqrt(t);
    if (std::fabs(delta) < dead) return delta;
    if (std::isnan(delta)) return delta;
    return std::copysign(dead + (std::fabs(delta) - dead) * dead, delta);
}

std::int64_t secs(const zandrel_vocrest_model::Document& document, double seconds) {
    return zandrel_vocrest_math::numeric::round_to<std::int64_t>(seconds * static_cast<double>(document.sample_rate));
}

// Makes a new track when no id is given or no track has it, so the returned id can differ from the
// requested one. The name is used for a new track alone.
std::uint32_t place_clip(zandrel_vocrest_model::Document& document, std::optional<std::uint32_t> track,
                         const std::string& name, zandrel_vocrest_model::Clip clip) {
    if (track) {
        if (auto* existing = document.track_mut(*track)) {
            existing->clips.push_back(clip);
            return *track;
        }
    }
    zandrel_vocrest_model::Track made;
    made.id = document.take_track_id();
    made.name = name;
    made.clips.push_back(clip);
    document.tracks.push_back(std::move(made));
    return document.tracks.back().id;
}

namespace {

// Folds a alone, so b must already be lower case: "INF" matches "inf", but not the other way
// round.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

// Checks the whole text against the grammar by hand and leaves the value to from_chars. That
// function accepts no leading plus, so the sign is cut off first and applied at the end.
std::optional<double> parse_decimal(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) return negative ? -infinity : infinity;
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // the empty text fail.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, as a decimal reader rounds.
        bool tiny = false;
        for (std::size_t k = 0; k < body.size(); ++k)
            if ((body[k] == 'e' || body[k] == 'E') && k + 1 < body.size() && body[k + 1] == '-') tiny = true;
        value = tiny ? 0.0 : infinity;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

Value changed(std::span<const std::uint64_t> ids) {
    zandrel_vocrest_json::Array list;
    list.reserve(ids.size());
    for (std::uint64_t id : ids) list.push_back(Value(id));
    return Value::object({{"changed", Value(std::move(list))}});
}

// The state must not be zero: shifts and xors would keep it zero, and so would each draw be. The
// multiplication alters the returned value but is not stored back.
std::uint64_t Rng::next() {
    std::uint64_t x = state_;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state_ = x;
    return x * 0x2545F4914F6CDD1DULL;
}

// A double holds the top 53 bits exactly, so the result lies in [0, 1) and never rounds up to 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Box-Muller transform, taking two uniform draws per call. The floor of 1e-12 keeps the logarithm
// finite when a draw is 0 and limits the magnitude to sqrt(-2 ln 1e-12), about 7.43.
double Rng::normal() {
    const double u1 = std::max(uniform(), 1e-12);
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

Value number(float value) { return std::isfinite(value) ? Value(value) : Value(); }

bool plays_as_note(const zandrel_vocrest_model::Note& note) {
    const auto activated = note.edits.assignment.activated;
    return activated ? *activated : note.kind == zandrel_vocrest_model::NoteKind::active;
}

double grid_snap(const zandrel_vocrest_model::Document& document, double position) {
    using zandrel_vocrest_model::TimeGrid;
    namespace numeric = zandrel_vocrest_math::numeric;
    const TimeGrid& grid = document.prefs.time_grid;
    // The beat unit of the musical grids; 0 for the grids that are not measured in beats.
    double unit = 0.0;
    switch (grid.kind) {
        case TimeGrid::Kind::off: return position;
        case TimeGrid::Kind::seconds: {
            const double step = static_cast<double>(document.sample_rate) * grid.seconds;
            // A zero, negative or non-finite spacing has no lines to snap to.
            if (!(step > 0.0) || !std::isfinite(step)) return position;
            // At 48000 Hz with 0.25 s spacing the step is 12000, so 17000 snaps to 12000 and
            // 18000, exactly halfway, to 24000.
            return numeric::round_half_away(position / step) * step;
        }
        case TimeGrid::Kind::bar: {
            // The first signature rules every bar line, whatever changes follow it; an empty
            // map (a hand-made file) counts as 4/4.
            const auto& changes = document.time_signatures.changes;
            const double numerator = changes.empty() ? 4.0 : changes.front().numerator;
            const double denominator = changes.empty() ? 4.0 : changes.front().denominator;
            // Counted in quarter-note beats: 6/8 gives 6 * 4 / 8 = 3.
            unit = numerator * 4.0 / denominator;
            break;
        }
        case TimeGrid::Kind::note:
            unit = 4.0 / static_cast<double>(grid.division) * (grid.triplet ? 2.0 / 3.0 : 1.0);
            break;
        case TimeGrid::Kind::automatic: unit = 1.0; break;
    }
    // Catches a zero numerator, denominator or division, which make the unit 0 or infinite, as
    // well as NaN.
    if (!(unit > 0.0) || !std::isfinite(unit)) return position;
    // Rounding happens in beats because under a changing tempo the grid lines are not evenly
    // spaced in samples.
    const double beat = document.tempo.sample_to_beat(position);
    return document.tempo.beat_to_sample(numeric::round_half_away(beat / unit) * unit);
}

// Compares the files the paths lead to, not their spelling. A failed lookup counts as different.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

}  // namespace zandrel_vocrest_commands::util
