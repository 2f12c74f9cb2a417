// scale.dynamic_just_tuning: notes in a chord span are retuned to just intervals with the other
// chosen notes of that span, centred on equal temperament; the others snap to the project scale.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "zandrel_vocrest_commands/select_arg.h"
#include "common/scale_common.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

struct Just {
    std::optional<std::string> select;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Just> {
    using T = zandrel_vocrest_commands::cmd_scale::Just;
    static constexpr std::string_view name = "Just";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(zandrel_vocrest_commands::selector::select_field(&T::select));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

namespace num = zandrel_vocrest_math::numeric;

// Cents of the just interval of each number of semitones within the octave.
constexpr std::array<double, 12> just_cents{0.0,     111.731, 197.0,   315.641, 386.314,  498.045,
                                            600.0,   701.955, 813.686, 884.359, 1003.0,   1088.269};

// A chosen note inside a chord span, with its pitch rounded to whole semitones from the reference.
struct Member {
    std::uint64_t id = 0;
    std::int32_t semitone = 0;
};

// The chosen notes that share one chord span. A group is created together with its first member,
// so it is never empty and `group_offsets` can divide by its size.
struct Group {
    double key = 0.0;   // the chord span's start beat
    std::vector<Member> members;
};

float pitch_of(const Note& note) { return note.edited_centre_cents(); }

// How far member i should lie above equal temperament against member j.
double term(std::int32_t si, std::int32_t sj) {
    if (sj == si) return 0.0;
    // The difference is taken in 64 bits so that two far apart semitones cannot overflow, then
    // folded into one octave: 16 against 0 gives 4.
    const auto interval = static_cast<std::size_t>(
        (sj < si ? static_cast<std::int64_t>(si) - sj : static_cast<std::int64_t>(sj) - si) % 12);
    const double tempered = 100.0 * static_cast<double>(interval);
    // The sign depends on which note is higher. For semitones 4 and 0, the upper note gets 386.314
    // - 400 = -13.686 and the lower one +13.686, so the two terms cancel.
    return sj < si ? just_cents[interval] - tempered : tempered - just_cents[interval];
}

// Each member's offset from its semitone: its mean deviation over the group, less the middle
// of the group's deviations.
std::vector<double> group_offsets(const Group& group) {
    // The member itself is counted here and adds a term of 0. For semitones 0, 4 and 7 the means
    // are about 3.91, -9.78 and 5.87. Their middle is -1.96, and taking it off gives 5.87, -7.82
    // and 7.82. The third is then 13.69 cents narrower than tempered, as the just interval asks. A
    // group of one gets 0 and lands on its semitone.
    const auto n = static_cast<double>(group.members.size());
    std::vector<double> deviations;
    for (const Member& i : group.members) {
        double sum = -0.0;
        for (const Member& j : group.members) sum += term(i.semitone, j.semitone);
        deviations.push_back(sum / n);
    }
    const double mid = (num::min_ignoring_nan<double>(deviations) + num::max_ignoring_nan<double>(deviations)) * 0.5;
    for (double& d : deviations) d -= mid;
    return deviations;
}

// Works in two passes: first it sorts the notes into chord groups and plain notes and computes
// their targets, then it edits them. Grouping therefore sees the pitches as they were before the
// command.
CmdResult<Value> just_tuning(Session& session, Just args) {
    Document& document = session.document;
    auto ids = selector::resolve_or_all(document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const double r = static_cast<double>(util::ref_offset(document));

    // A note whose pitch is not a number has no semitone and no degree to go to.
    const auto tunable = [&](std::uint64_t id) -> const Note* {
        const auto found = document.find_note(id);
        if (!found || !std::isfinite(pitch_of(*found->note))) return nullptr;
        return found->note;
    };

    std::vector<Group> groups;
    std::vector<std::pair<std::uint64_t, double>> plain;
    for (const std::uint64_t id : *ids) {
        const Note* note = tunable(id);
        if (note == nullptr) continue;
        const double p = static_cast<double>(pitch_of(*note));
        const auto* chord = document.chord_at(util::note_beat(document, *note));
        if (chord == nullptr) {
            const double named = zandrel_vocrest_model::assign_with(document.prefs.pitch_naming, p, r,
                                                                    session.settings().macros.floor_tolerance_cents);
            // The scale works relative to the reference, so `r` is taken off before snapping and
            // added back after.
            plain.emplace_back(id, r + document.scale.snap(named - r, std::nullopt));
            continue;
        }
        const Member member{id, num::round_to<std::int32_t>((p - r) / 100.0)};
        // Comparing doubles exactly works here because the key is a copy of the chord's own start
        // beat, not a computed value.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.key == chord->start_beat; });
        if (group == groups.end()) groups.push_back({chord->start_beat, {member}});
        else group->members.push_back(member);
    }

    std::vector<std::pair<std::uint64_t, double>> chorded;
    for (const Group& group : groups) {
        const auto offsets = group_offsets(group);
        for (std::size_t i = 0; i < offsets.size(); ++i) chorded.emplace_back(group.members[i].id, offsets[i]);
    }
    // Returns before any note is edited. It is reached when no id was chosen or when none of the
    // chosen notes is tunable.
    if (chorded.empty() && plain.empty()) return failed("dynamic just tuning found no notes to tune");

    double shift = 0.0;
    if (!chorded.empty()) {
        std::vector<double> offsets;
        for (const auto& [id, offset] : chorded) offsets.push_back(offset);
        // Minus the midpoint of the extremes, which places the lowest and highest offset equally
        // far from zero; -7.82 and 7.82 give 0. Plain notes have no part in it, and without
        // chorded notes the shift stays 0.
        shift = -0.5 * (num::min_ignoring_nan<double>(offsets) + num::max_ignoring_nan<double>(offsets));
    }

    zandrel_vocrest_json::Array changed;
    const auto retune = [&](std::uint64_t id, float pitch) {
        Note* note = document.find_note_mut(id);
        if (note == nullptr || !std::isfinite(pitch)) return;
        // The edit is stored as a distance from the analysed centre, so it replaces an earlier
        // offset instead of adding to it.
        note->edits.pitch_offset_cents = pitch - note->analysed.centre_cents;
        note->revision += 1;
        // Lists each note that was written, even if its pitch came out the same as before.
        changed.emplace_back(id);
    };
    for (const auto& [id, offset] : chorded) {
        const Note* note = tunable(id);
        if (note == nullptr) continue;
        // The nearest semitone above the reference. With `r` = 20 and a pitch of 6430, `k` is 64,
        // and an offset of -7.82 with no shift gives 6412.18.
        const double k = num::round_half_away((static_cast<double>(pitch_of(*note)) - r) / 100.0);
        retune(id, static_cast<float>(100.0 * k + r + offset + shift));
    }
    // These targets were fixed in the first pass and do not get the shift, so plain notes stay on
    // the degrees of the project scale.
    for (const auto& [id, target] : plain) retune(id, static_cast<float>(target));
    return Value::object({{"changed", Value(std::move(changed))}, {"global_shift_cents", shift}});
}

}  // namespace

CommandSpec row_dynamic_just_tuning() {
    return command<Just>({.name = "scale.dynamic_just_tuning",
                          .doc = "Apply Dynamic Just Tuning: retune notes to just ratios of their chord, with a global "
                                 "shift that minimises the largest deviation from equal temperament.",
                          .body = just_tuning,
                          .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
