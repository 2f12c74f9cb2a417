// What the sound edits of notes share: an amount set or added within bounds, and the
// steepness of a transition into each note.
#pragma once

#include <optional>
#include <tuple>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

/// A formant offset, gain or sibilant balance: set, or added with `relative`.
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

/// Sets or adds `args.value` to the field `member` of each note's edits, held to [lo, hi].
template <typename Also>
CmdResult<Value> amount(Session& session, const Amount& args, float zandrel_vocrest_model::NoteEdits::*member,
                        float lo, float hi, Also also) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](zandrel_vocrest_model::Note& note) {
        float& field = note.edits.*member;
        field = zandrel_vocrest_math::numeric::clamp(args.relative ? field + args.value : args.value, lo, hi);
        also(note);
    });
}

/// Nothing more to change in a note: the last argument of `amount` for most amounts.
void nothing_else(zandrel_vocrest_model::Note&);

/// Sets the transition `member` of each chosen note's edits to the shape of `args.steepness_pct`.
CmdResult<Value> transition(Session& session, const Steepness& args,
                            std::optional<zandrel_vocrest_model::TransitionShape> zandrel_vocrest_model::NoteEdits::*member);

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Amount> {
    using T = zandrel_vocrest_commands::cmd_note::Amount;
    static constexpr std::string_view name = "Amount";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("value", &T::value).required(),
                                                   field("relative", &T::relative));
};
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Steepness> {
    using T = zandrel_vocrest_commands::cmd_note::Steepness;
    static constexpr std::string_view name = "Steepness";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("steepness_pct", &T::steepness_pct)
            .required()
            .describe("Steepness in percent, -100 (softer) to 100 (steeper); 0 restores the original."));
};
