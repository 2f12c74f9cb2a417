// What the sound edits of notes share: an amount set or added within bounds, and the
// steepness of a transition into each note.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

/// The bounds of an amount: a note's formant offset, gain or sibilant balance stays within
/// [lo, hi]; a relative change may cross the whole span.
struct FormantBounds {
    static constexpr std::string_view name = "FormantAmount";
    static constexpr float lo = zandrel_vocrest_model::note_formant_lo_cents, hi = zandrel_vocrest_model::note_formant_hi_cents;
    static constexpr std::string_view describe =
        "Formant offset in cents: -2400 to 2400, or with `relative` a change of -4800 to 4800.";
};
struct GainBounds {
    static constexpr std::string_view name = "GainAmount";
    static constexpr float lo = zandrel_vocrest_model::note_gain_lo_db, hi = zandrel_vocrest_model::note_gain_hi_db;
    static constexpr std::string_view describe =
        "Level in dB: -96 to 24, or with `relative` a change of -120 to 120.";
};
struct BalanceBounds {
    static constexpr std::string_view name = "BalanceAmount";
    static constexpr float lo = -100.0f, hi = 100.0f;
    static constexpr std::string_view describe =
        "Sibilant Balance in percent: -100 to 100, or with `relative` a change of -200 to 200.";
};

/// A formant offset, gain or sibilant balance: set, or added with `relative`.
template <typename Bounds>
struct Amount {
    selector::SelectText select;
    float value = 0.0f;
    bool relative = false;
};

/// The steepness of a pitch, formant or amplitude transition into each note.
struct Steepness {
    selector::SelectText select;
    float steepness_pct = 0.0f;
};

/// Sets or adds `args.value` to the field `member` of each note's edits: a sum is held to the
/// bounds (a value set outside them is refused when the arguments are read).
template <typename Bounds, typename Also>
CmdResult<Value> amount(Session& session, const Amount<Bounds>& args, float zandrel_vocrest_model::NoteEdits::*member,
                        Also also) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](zandrel_vocrest_model::Note& note) {
        float& field = note.edits.*member;
        field = zandrel_vocrest_math::numeric::clamp(args.relative ? field + args.value : args.value, Bounds::lo,
                                                     Bounds::hi);
        also(note);
    });
}

/// Nothing more to change in a note: the last argument of `amount` for most amounts.
void nothing_else(zandrel_vocrest_model::Note&);

/// Sets the transition `member` of each chosen note's edits to the shape of `args.steepness_pct`.
CmdResult<Value> transition(Session& session, const Steepness& args,
                            std::optional<zandrel_vocrest_model::TransitionShape> zandrel_vocrest_model::NoteEdits::*member);

}  // namespace zandrel_vocrest_commands::cmd_note

template <typename Bounds>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Amount<Bounds>> {
    using T = zandrel_vocrest_commands::cmd_note::Amount<Bounds>;
    static constexpr std::string_view name = Bounds::name;
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr double span = static_cast<double>(Bounds::hi) - static_cast<double>(Bounds::lo);
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("value", &T::value).required().range(-span, span).describe(Bounds::describe),
        field("relative", &T::relative));
    /// A value set (not added) lies within the bounds themselves.
    static std::optional<std::string> check(const T& args) {
        if (args.relative || (args.value >= Bounds::lo && args.value <= Bounds::hi)) return std::nullopt;
        return zandrel_vocrest_json::messages::out_of_range("value", zandrel_vocrest_json::messages::number(args.value),
                                                            Bounds::lo, Bounds::hi);
    }
};
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Steepness> {
    using T = zandrel_vocrest_commands::cmd_note::Steepness;
    static constexpr std::string_view name = "Steepness";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("steepness_pct", &T::steepness_pct)
            .required()
            .range(-100, 100)
            .describe("Steepness in percent, -100 (softer) to 100 (steeper); 0 restores the original."));
};
