/*
 * Converts between bars and beats over a list of time-signature changes, edits that list, and
 * moves it in and out of its JSON record. The conversions and the signature lookup walk the list
 * in order, so they need it sorted by bar with one change per bar; edits through set_with keep
 * that order and repair restores it after loading. Beat zero is the start of the first change's
 * bar, so adding an earlier change moves it. Moving a bar line combines the lookup with set_with.
 */
#include "zandrel_vocrest_model/time_signature.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

// A map that lost its changes (only a damaged record can) converts as the default map.
const TimeSignature fallback_change{};

// Bar differences are taken in 64 bits so that distant bars cannot overflow.
double bar_span(std::int32_t to, std::int32_t from) noexcept {
    return static_cast<double>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from));
}

}  // namespace

// Adds up the finished stretches, then the part of the current one. With 4-beat bars from bar 0
// and 3-beat bars from bar 2, bar 4 gives 2 * 4 + 2 * 3 = 14.
double TimeSignatureMap::bar_to_beat(std::int32_t bar) const noexcept {
    const TimeSignature& first = changes.empty() ? fallback_change : changes.front();
    // Bars ahead of the first change extend its length backwards and give negative beats.
    if (bar < first.bar) return first.bar_beats() * bar_span(bar, first.bar);
    double sum = 0.0;
    const TimeSignature* current = &first;
    for (std::size_t i = 1; i < changes.size() && changes[i].bar <= bar; ++i) {
        sum += current->bar_beats() * bar_span(changes[i].bar, current->bar);
        current = &changes[i];
    }
    return current->bar_beats() * bar_span(bar, current->bar) + sum;
}

// Walks the same stretches as bar_to_beat. In that example beat 12 passes the change at beat 8,
// leaving r = 4, so the result is bar 3 with 1 beat left over.
BarPosition TimeSignatureMap::beat_to_bar(double beat) const noexcept {
    const TimeSignature* current = changes.empty() ? &fallback_change : &changes.front();
    double start = 0.0;
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
        current = &changes[i];
        if (start > beat) break;
        const double next = bar_span(changes[i + 1].bar, current->bar) * current->bar_beats() + start;
        if (next > beat) break;
        start = next;
        current = &changes[i + 1];
    }
    const double length = current->bar_beats();
    const double r = beat - start;
    // Rounding down rather than toward zero keeps positions before beat zero right: beat -1 in
    // 4-beat bars gives n = -1, hence bar -1 at beat 3.
    const std::int32_t n = num::saturating_cast<std::int32_t>(std::floor(r / length));
    const auto bar = num::saturating_int_cast<std::int32_t>(static_cast<std::int64_t>(current->bar) + n);
    return BarPosition{bar, r - n * length};
}

TimeSignature TimeSignatureMap::signature_at(std::int32_t bar) const noexcept {
    if (changes.empty()) return fallback_change;
    // Searches from the back, so the first hit is the latest change at or before the bar; bars
    // ahead of every change take the first one.
    for (std::size_t i = changes.size(); i-- > 0;)
        if (changes[i].bar <= bar) return changes[i];
    return changes.front();
}

void TimeSignatureMap::set(std::int32_t bar, std::uint32_t numerator, std::uint32_t denominator) {
    set_with(bar, numerator, denominator, false);
}

void TimeSignatureMap::set_with(std::int32_t bar, std::uint32_t numerator, std::uint32_t denominator, bool is_auto) {
    // Dropping the old change first makes this a replacement, which keeps bars unique.
    std::erase_if(changes, [&](const TimeSignature& c) { return c.bar == bar; });
    changes.push_back(TimeSignature{bar, numerator, denominator, is_auto});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TimeSignature& a, const TimeSignature& b) { return a.bar < b.bar; });
}

// Lengthens the bar before the line by delta and shortens the bar after it by the same amount, so
// later bars keep their beats. With 4/4 on both sides, delta 1 gives 5/4 then 3/4.
Result<void> TimeSignatureMap::move_bar_line(std::int32_t bar, std::int32_t delta) {
    if (changes.empty()) repair();
    // The lowest 32-bit bar has no 32-bit predecessor, so this is computed in 64 bits.
    const std::int64_t before = static_cast<std::int64_t>(bar) - 1;
    if (before < changes.front().bar)
        return fail("the line needs a bar before it, and the bars on both sides need the same denominator");
    const TimeSignature prev = signature_at(static_cast<std::int32_t>(before));
    const TimeSignature cur = signature_at(bar);
    if (prev.denominator != cur.denominator)
        return fail("the line needs a bar before it, and the bars on both sides need the same denominator");
    const std::int64_t grown = static_cast<std::int64_t>(prev.numerator) + delta;
    const std::int64_t shrunk = static_cast<std::int64_t>(cur.numerator) - delta;
    if (grown <= 0 || shrunk <= 0) return fail("a bar cannot be shorter than one beat");
    constexpr std::int64_t most_beats = std::numeric_limits<std::uint32_t>::max();
    if (grown > most_beats || shrunk > most_beats) return fail("a bar cannot be longer than 4294967295 beats");

    // The limit is tested first because bar + 1 would overflow at the highest bar.
    const bool change_after = bar < std::numeric_limits<std::int32_t>::max() &&
                              std::any_of(changes.begin(), changes.end(),
                                          [&](const TimeSignature& c) { return c.bar == bar + 1; });
    set_with(static_cast<std::int32_t>(before), static_cast<std::uint32_t>(grown), cur.denominator, false);
    set_with(bar, static_cast<std::uint32_t>(shrunk), cur.denominator, true);
    // Without this change the shortened signature would run on past its single bar.
    if (!change_after && bar < std::numeric_limits<std::int32_t>::max())
        set_with(bar + 1, cur.numerator, cur.denominator, true);
    return zandrel_vocrest_math::ok();
}

// Turns an automatic change into a deliberate one; false means the bar has no automatic change.
bool TimeSignatureMap::keep(std::int32_t bar) {
    for (TimeSignature& c : changes) {
        if (c.bar == bar && c.is_auto) {
            c.is_auto = false;
            return true;
        }
    }
    return false;
}

// The first change stays, since it anchors beat zero and keeps the list from becoming empty.
bool TimeSignatureMap::remove(std::int32_t bar) {
    if (changes.size() < 2 || bar == changes.front().bar) return false;
    return std::erase_if(changes, [&](const TimeSignature& c) { return c.bar == bar; }) > 0;
}

void TimeSignatureMap::repair() {
    if (changes.empty()) {
        changes.push_back(TimeSignature{});
        return;
    }
    // Stability preserves reading order within a bar, which the merge below depends on.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TimeSignature& a, const TimeSignature& b) { return a.bar < b.bar; });
    // Of changes that share a bar the last one read wins, as a later `set` would.
    std::vector<TimeSignature> unique;
    unique.reserve(changes.size());
    for (const TimeSignature& c : changes) {
        if (!unique.empty() && unique.back().bar == c.bar) unique.back() = c;
        else unique.push_back(c);
    }
    changes = std::move(unique);
}

}  // namespace zandrel_vocrest_model

namespace zandrel_vocrest_json {

using zandrel_vocrest_model::TimeSignatureMap;

TimeSignatureMap Record<TimeSignatureMap>::from_fields(Fields&& fields) {
    TimeSignatureMap map;
    map.changes = std::move(fields.changes);
    // Records may list changes unsorted, repeated or not at all, so they are put in order before
    // use.
    map.repair();
    return map;
}

Record<TimeSignatureMap>::Fields Record<TimeSignatureMap>::to_fields(const TimeSignatureMap& map) {
    return Fields{map.changes};
}

template struct RecordThroughFields<TimeSignatureMap, zandrel_vocrest_model::tempo::TimeSignatureMapFields>;

}  // namespace zandrel_vocrest_json
