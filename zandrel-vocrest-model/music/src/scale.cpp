// Scale records and the operations on their degrees: rotation, naming, recognition, pitch-class
// sets, stretch tuning, absolute degree pitches, snapping and interval measures.
// Sections: construction · degree edits · recognition · stretch · degree pitches · intervals
#include "zandrel_vocrest_model/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_model {

namespace num = zandrel_vocrest_math::numeric;

namespace {

// Period used when degrees are placed one by one and when a pitch is matched to a degree: at
// least one cent, so that a zero or tiny period cannot fold every pitch onto period numbers
// that run to the ends of the integer range.
double fine_period(const Scale& s) noexcept { return num::nan_max(s.period_cents, 1.0); }

// Period used by snapping: a period that is not positive counts as the octave.
double snap_period(const Scale& s) noexcept { return s.period_cents > 0.0 ? s.period_cents : 1200.0; }

// Period used when listing the degrees of a range: the snapping rule, and never below one cent
// (the rule of `fine_period`), so that a tiny period cannot make the list run away.
double listing_period(const Scale& s) noexcept {
    // A NaN period also fails the comparison and counts as the octave.
    return s.period_cents > 0.0 ? std::max(s.period_cents, 1.0) : 1200.0;
}

// Where degree offsets start, in cents: tonic 2 with an offset of -14 gives 186.
double base_cents(const Scale& s) noexcept { return s.tonic * 100.0 + s.tonic_offset_cents; }

// Rounds down rather than toward zero, so an offset just below the base belongs to the period
// before: -50 with a period of 1200 gives -1.
std::int64_t period_of(double offset, double period) noexcept {
    return num::floor_to<std::int64_t>(offset / period);
}

// Adds without wrapping. On overflow the sign of k tells which end was passed, and that limit is
// returned.
std::int64_t add_periods(std::int64_t n, std::int64_t k) noexcept {
    std::int64_t out = 0;
    if (__builtin_add_overflow(n, k, &out)) return k < 0 ? std::numeric_limits<std::int64_t>::min()
                                                         : std::numeric_limits<std::int64_t>::max();
    return out;
}

// Most degree pitches one listing visits (periods times steps); a wider range is listed from its
// low end up to that many candidates.
constexpr std::uint64_t max_listed_candidates = 1u << 18;

}  // namespace

// ---- construction -----------------------------------------------------------

Scale::Scale() : name("Chromatic") {
    steps.reserve(12);
    for (int i = 0; i < 12; ++i) steps.push_back(ScaleStep{100.0 * i, DegreeKind::primary, {}});
}

// Keeps the cents in the order given and leaves the period at its default, so a caller with
// another period sets it afterwards, as parse_scl does.
Scale Scale::from_cents(std::string name, std::uint8_t tonic, std::span<const double> cents) {
    Scale s;
    s.name = std::move(name);
    s.tonic = tonic;
    // The default constructor has already filled in twelve chromatic degrees, which must go first.
    s.steps.clear();
    s.steps.reserve(cents.size());
    for (double c : cents) s.steps.push_back(ScaleStep{c, DegreeKind::primary, {}});
    return s;
}

Scale Scale::from_semitones(std::string name, std::uint8_t tonic, std::span<const std::int32_t> semitones) {
    std::vector<double> cents;
    cents.reserve(semitones.size());
    for (std::int32_t st : semitones) cents.push_back(static_cast<double>(st) * 100.0);
    return from_cents(std::move(name), tonic, cents);
}

// ---- degree edits -----------------------------------------------------------

bool Scale::rotate_to_degree(std::size_t degree) {
    // Degree 0 changes nothing, so it succeeds even on a non-cyclic or empty scale; the refusals
    // below also leave the scale untouched.
    if (degree == 0) return true;
    if (degree >= steps.size() || non_cyclic) return false;
    const double f = steps[degree].cents;
    // The new root splits into the nearest semitone and a remainder: from tonic 0 with no offset,
    // a degree at 386 cents gives r = 4, so tonic 4 and offset -14. Whole octaves in r are dropped
    // when the tonic is wrapped to 0..11.
    const double a = tonic * 100.0 + tonic_offset_cents + f;
    const double r = num::round_half_away(a / 100.0);
    tonic_offset_cents = a - 100.0 * r;
    tonic = static_cast<std::uint8_t>(num::euclid_rem(num::saturating_cast<std::int64_t>(r), std::int64_t{12}));
    std::rotate(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(degree), steps.end());
    for (ScaleStep& step : steps) step.cents -= f;
    // The degrees that stood before the new root are now last and have gone below it, so they move
    // up one period. Rotating 0, 200, 400, 500, 700, 900, 1100 to degree 1 turns the old 0 into
    // -200 and then, with a period of 1200, into 1000.
    for (std::size_t i = steps.size() - degree; i < steps.size(); ++i) steps[i].cents += period_cents;
    return true;
}

void Scale::apply_name_preset(std::string_view preset) {
    static constexpr std::string_view roman[] = {"I",  "II", "III", "IV", "V",  "VI",
                                                 "VII", "VIII", "IX", "X", "XI", "XII"};
    static constexpr std::string_view indian[] = {"Sa", "Re", "Ga", "Ma", "Pa", "Dha", "Ni"};
    static constexpr std::string_view solfege[] = {"Do", "Re", "Mi", "Fa", "Sol", "La", "Si"};
    const bool seven = steps.size() == 7;
    for (std::size_t c = 0; c < steps.size(); ++c) {
        std::string& label = steps[c].name;
        // Anything the presets can't name gets its number counted from 1: an unknown preset, roman
        // degrees past the twelfth, and the two seven-name presets on a scale of another size.
        if (preset == "roman" && c < 12) label = roman[c];
        else if (preset == "indian" && seven) label = indian[c];
        else if (preset == "solfege" && seven) label = solfege[c];
        else label = std::to_string(c + 1);
    }
}

// ---- recognition ------------------------------------------------------------

bool Scale::is_plain_chromatic() const noexcept {
    constexpr double tolerance = 0.01;
    if (steps.size() != 12 || non_cyclic) return false;
    // The tests are written as "not within tolerance" so that a NaN fails them and the scale is
    // not taken for plain chromatic.
    if (!(std::fabs(period_cents - 1200.0) <= tolerance) || !(std::fabs(tonic_offset_cents) <= tolerance) ||
        !(std::fabs(stretch_cents_per_octave) <= tolerance))
        return false;
    // A curve may be present as long as its handles are all practically zero, since it then bends
    // nothing.
    for (const StretchPoint& p : stretch_curve)
        if (!(std::fabs(p.stretch_cents) <= tolerance)) return false;
    for (std::size_t i = 0; i < 12; ++i)
        if (!(std::fabs(steps[i].cents - 100.0 * static_cast<double>(i)) <= tolerance)) return false;
    return true;
}

namespace scale {

std::string_view display_name(DegreeKind kind) noexcept {
    switch (kind) {
        case DegreeKind::primary: return "Primary";
        case DegreeKind::secondary: return "Secondary";
        case DegreeKind::ascending: return "Ascending";
        case DegreeKind::descending: return "Descending";
        case DegreeKind::non_scale: return "NonScale";
    }
    return "Primary";
}

Scale chromatic_et() { return Scale(); }

std::optional<std::vector<std::uint8_t>> pitch_classes_of(std::span<const ScaleStep> steps, std::uint8_t tonic) {
    std::vector<std::uint8_t> classes;
    classes.reserve(steps.size());
    for (const ScaleStep& step : steps) {
        // Skipped before the semitone test, so a degree outside the scale can't make the whole
        // answer fail.
        if (step.kind == DegreeKind::non_scale) continue;
        const double s = step.cents / 100.0;
        const double whole = num::round_half_away(s);
        // The difference is in semitones, so 0.01 is one cent. A step of 701.955 cents lies
        // 0.01955 from 7, and the whole scale then has no pitch-class set.
        if (!(std::fabs(s - whole) <= 0.01)) return std::nullopt;
        const std::int64_t semitone = num::euclid_rem(num::saturating_cast<std::int64_t>(whole), std::int64_t{12});
        // A step of 1400 cents with tonic 9 gives semitone 14, wrapped to 2, and class (2 + 9) %
        // 12 = 11.
        classes.push_back(static_cast<std::uint8_t>((semitone + tonic) % 12));
    }
    // Sorting brings equal classes together, which unique needs to remove the repeats.
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    return classes;
}

// ---- stretch ----------------------------------------------------------------

double curve_value(std::span<const StretchPoint> points, double x) noexcept {
    if (points.empty()) return 0.0;
    // Beyond either end the curve stays flat at the value of its outer handle; a NaN position
    // takes the first one.
    if (std::isnan(x) || x <= points.front().pitch_cents) return points.front().stretch_cents;
    if (x >= points.back().pitch_cents) return points.back().stretch_cents;
    // First handle above x, searched by halving (well defined even on an unsorted curve).
    std::size_t lo = 1;
    std::size_t i = points.size() - 1;
    while (lo < i) {
        const std::size_t mid = lo + (i - lo) / 2;
        if (x < points[mid].pitch_cents) i = mid;
        else lo = mid + 1;
    }
    const StretchPoint& a = points[i - 1];
    const StretchPoint& b = points[i];
    // Straight line between the two handles: from (0, 0) to (1200, 10), x = 300 gives 2.5. On a
    // sorted curve a is at or below x and b is above it, so the divisor is positive.
    return a.stretch_cents + (b.stretch_cents - a.stretch_cents) * (x - a.pitch_cents) / (b.pitch_cents - a.pitch_cents);
}

}  // namespace scale

double Scale::stretch_at(double pitch_cents) const noexcept {
    // A drawn curve replaces the per-octave stretch rather than adding to it.
    if (!stretch_curve.empty()) return scale::curve_value(stretch_curve, pitch_cents);
    // 6000 cents is the fixed point: with 2 cents per octave, 7200 is raised by 2 and 4800 lowered
    // by 2.
    return (pitch_cents - 6000.0) * stretch_cents_per_octave / 1200.0;
}

// ---- degree pitches ---------------------------------------------------------

double Scale::degree_pitch(std::size_t degree, std::int64_t period) const noexcept {
    // NaN marks a degree that doesn't exist, so callers must be ready for it.
    if (degree >= steps.size()) return std::numeric_limits<double>::quiet_NaN();
    // The stretch is looked up at the unstretched pitch and then added. Period 5 of 1200 cents,
    // tonic 2 and a step of 400 give q = 6600 when there is no tonic offset.
    const double q = static_cast<double>(period) * fine_period(*this) + base_cents(*this) + steps[degree].cents;
    return q + stretch_at(q);
}

std::vector<DegreePitch> Scale::degree_pitches(double low_cents, double high_cents) const {
    std::vector<DegreePitch> out;
    if (steps.empty()) return out;
    const double p = listing_period(*this);
    const double base = base_cents(*this);
    std::int64_t first = 0;
    std::int64_t last = 0;
    // A non-cyclic scale exists only in period 0. Otherwise one period is added at each end,
    // because stretch can carry a degree from just outside the range into it.
    if (!non_cyclic) {
        first = add_periods(period_of(low_cents - base, p), -1);
        last = add_periods(period_of(high_cents - base, p), 1);
    }
    if (first > last) return out;
    // With 12 steps this allows 262144 / 12 = 21845 periods; a scale with more steps than the
    // limit still gets one.
    const std::uint64_t most_periods = std::max<std::uint64_t>(1, max_listed_candidates / steps.size());
    // Subtracting as unsigned keeps a span across the whole signed range from overflowing, and
    // adding 1 only after the minimum keeps the count from wrapping to 0.
    const std::uint64_t periods =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first), most_periods - 1) + 1;

    out.reserve(static_cast<std::size_t>(periods) * steps.size());  // the one allocation of the answer
    for (std::uint64_t i = 0; i < periods; ++i) {
        const std::int64_t n = first + static_cast<std::int64_t>(i);
        const double origin = static_cast<double>(n) * p + base;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const double q = steps[k].cents + origin;
            const double pitch = q + stretch_at(q);
            // The range is checked on the stretched pitch, both ends included.
            if (low_cents <= pitch && pitch <= high_cents) out.push_back(DegreePitch{k, pitch, n, steps[k].kind});
        }
    }
    // Steps need not be in order and stretch can shift them, so the order of the loops does not
    // ensure rising pitch.
    num::sort_total_by(out, [](const DegreePitch& d) { return d.pitch_cents; });
    return out;
}

double Scale::snap(double pitch_cents, std::optional<bool> ascending) const noexcept {
    const double p = snap_period(*this);
    const double base = base_cents(*this);
    const std::int64_t n = period_of(pitch_cents - base, p);
    // The nearest degree may lie in a neighbouring period: with major steps on tonic 0 and a 1200
    // cent period, 1190 is 90 from the 1100 of its own period but 10 from the next root. So the
    // periods below and above are tried too.
    const std::int64_t first = non_cyclic ? 0 : add_periods(n, -1);
    const std::int64_t count = non_cyclic ? 1 : 3;

    // A NaN pitch is nearer to nothing, so it comes back unchanged, as a pitch without
    // candidates does.
    double best_pitch = pitch_cents;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::int64_t i = 0; i < count; ++i) {
        const double origin = static_cast<double>(add_periods(first, i)) * p + base;
        for (const ScaleStep& step : steps) {
            switch (step.kind) {
                case DegreeKind::non_scale: continue;
                case DegreeKind::ascending:
                    // With no direction given, neither this test nor the one for descending
                    // degrees holds, so both kinds can be targets.
                    if (ascending == false) continue;
                    break;
                case DegreeKind::descending:
                    if (ascending == true) continue;
                    break;
                case DegreeKind::primary:
                case DegreeKind::secondary: break;
            }
            const double q = step.cents + origin;
            const double candidate = q + stretch_at(q);
            const double distance = std::fabs(candidate - pitch_cents);
            // Strictly less, so a tie goes to the candidate met first: halfway between 0 and 100
            // on an unstretched chromatic scale snaps to 0.
            if (distance < best_distance) {
                best_distance = distance;
                best_pitch = candidate;
            }
        }
    }
    return best_pitch;
}

std::optional<std::pair<std::size_t, std::int64_t>> Scale::degree_of(double pitch_cents) const noexcept {
    const double p = fine_period(*this);
    double r = pitch_cents - base_cents(*this);
    const std::int64_t n = period_of(r, p);
    // Leaves the distance above the start of period n: with base 0 and a period of 1200, pitch
    // 6700 gives n = 5 and r = 700. A NaN pitch stays NaN, matches no step and yields no degree.
    r -= static_cast<double>(n) * p;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double d = steps[i].cents - r;
        if (std::fabs(d) < 1.0 || std::fabs(d - p) < 1.0) return std::pair{i, n};
    }
    return std::nullopt;
}

// ---- intervals --------------------------------------------------------------

namespace scale {

namespace {
std::string fixed(double value, int decimals, std::string_view unit) {
    // Large enough for any finite double, which has at most 309 digits before the point, with the
    // one or two decimals used here.
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text(buffer, static_cast<std::size_t>(std::max(length, 0)));
    text += ' ';
    text += unit;
    return text;
}
}  // namespace

std::string interval_display(std::string_view unit, double cents, double reference_hz) {
    constexpr double holdrian_comma_cents = 1200.0 / 53.0;  // one step of 53 equal divisions
    // 1200 cents read as 53.00 commas. In hertz the result is the distance from the reference, not
    // the pitch reached: 1200 cents above 440 gives 440.00 Hz. Any other unit is shown in cents.
    if (unit == "commas") return fixed(cents / holdrian_comma_cents, 2, "commas");
    if (unit == "hertz")
        return fixed(reference_hz * zandrel_vocrest_math::units::cents_to_ratio(cents) - reference_hz, 2, "Hz");
    return fixed(cents, 1, "ct");
}

std::optional<RatioMatch> nearest_ratio(double cents, std::uint32_t max_denominator, double tolerance_cents) {
    const double t = zandrel_vocrest_math::units::cents_to_ratio(cents);
    std::optional<RatioMatch> best;
    double best_error = 0.0;
    // The counter is wider than the limit, so a limit at the top of the 32-bit range still ends
    // the loop.
    for (std::uint64_t q = 1; q <= max_denominator; ++q) {
        // The best numerator for this denominator: 702 cents is a ratio near 1.50004, so q = 2
        // gives 3, with an error of about -0.045 cents.
        const double scaled = num::round_half_away(static_cast<double>(q) * t);
        const auto p = num::saturating_cast<std::uint32_t>(
            num::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
        // For small ratios the numerator can round to 0, which has no logarithm and so no size in
        // cents.
        if (p == 0) continue;
        const double error =
            zandrel_vocrest_math::units::ratio_to_cents(static_cast<double>(p) / static_cast<double>(q)) - cents;
        if (!(std::fabs(error) <= tolerance_cents)) continue;
        // The margin keeps rounding noise from replacing an equal ratio, so 3/2 is not displaced
        // by 6/4 and the smaller denominator wins.
        if (!best || std::fabs(error) < std::fabs(best_error) - 1e-9) {
            best = RatioMatch{p, static_cast<std::uint32_t>(q), error};
            best_error = error;
        }
    }
    if (best) {
        // Both parts are at least 1 here, so the divisor is never 0.
        const std::uint32_t g = std::gcd(best->numerator, best->denominator);
        best->numerator /= g;
        best->denominator /= g;
    }
    return best;
}

}  // namespace scale

}  // namespace zandrel_vocrest_model

zandrel_vocrest_json::Value zandrel_vocrest_json::Enum<zandrel_vocrest_model::DegreeKind>::schema() {
    auto alternative = [](std::initializer_list<std::string_view> names, std::string_view description) {
        Array values;
        for (std::string_view n : names) values.push_back(Value(n));
        Value v = Value::object({{"type", "string"}, {"enum", Value(std::move(values))}});
        // An empty description leaves the field out, as for the primary and secondary pair.
        if (!description.empty()) v["description"] = description;
        return v;
    };
    Value s = Value::object();
    s["description"] = "The role of a scale degree, as set on the Mode Ruler.";
    s["oneOf"] = Value::array({alternative({"primary", "secondary"}, ""),
                               alternative({"ascending"}, "Used only ascending."),
                               alternative({"descending"}, "Used only descending."),
                               alternative({"non_scale"}, "Not in the scale; never a snap target.")});
    return s;
}
