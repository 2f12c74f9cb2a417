// The sound side of the note family: formant offset, level, sibilant balance, the formant and
// amplitude transitions, mute and fades.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "frame.h"
#include "zandrel_vocrest_commands/cmd_note.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Separation;

namespace {

// Sets or adds `args.value` to the field `member` of each note's edits, held to [lo, hi].
template <typename Also>
CmdResult<Value> amount(Session& session, const Amount& args, float zandrel_vocrest_model::NoteEdits::*member,
                        float lo, float hi, Also also) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](Note& note) {
        float& field = note.edits.*member;
        field = numeric::clamp(args.relative ? field + args.value : args.value, lo, hi);
        also(note);
    });
}

void nothing_else(Note&) {}

CmdResult<Value> transition(Session& session, const Steepness& args,
                            std::optional<zandrel_vocrest_model::TransitionShape> zandrel_vocrest_model::NoteEdits::*member) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const auto shape = frame::transition_shape(args.steepness_pct);
    return frame::each_note(session, *ids, [&](Note& note) { note.edits.*member = shape; });
}

// A given fade is kept only with a positive length (0, negative and NaN remove it).
std::optional<Fade> kept(const Fade& fade) {
    if (fade.length > 0.0f) return fade;
    return std::nullopt;
}

void harden(Note& note) {
    if (note.separation_before == Separation::soft) note.separation_before = Separation::hard;
}

}  // namespace

CmdResult<Value> set_formant(Session& session, Amount args) {
    return amount(session, args, &zandrel_vocrest_model::NoteEdits::formant_cents, -2400.0f, 2400.0f, nothing_else);
}

CmdResult<Value> set_gain(Session& session, Amount args) {
    // A level set by hand keeps the Leveling macro away from the note afterwards.
    return amount(session, args, &zandrel_vocrest_model::NoteEdits::gain_db, -96.0f, 24.0f,
                  [](Note& note) { note.edits.gain_manual = true; });
}

CmdResult<Value> set_sibilant_balance(Session& session, Amount args) {
    return amount(session, args, &zandrel_vocrest_model::NoteEdits::sibilant_balance_pct, -100.0f, 100.0f,
                  nothing_else);
}

CmdResult<Value> set_formant_transition(Session& session, Steepness args) {
    return transition(session, args, &zandrel_vocrest_model::NoteEdits::formant_transition);
}

CmdResult<Value> set_amplitude_transition(Session& session, Steepness args) {
    return transition(session, args, &zandrel_vocrest_model::NoteEdits::amplitude_transition);
}

CmdResult<Value> mute(Session& session, Mute args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids,
                            [&](Note& note) { note.edits.muted = args.muted ? *args.muted : !note.edits.muted; });
}

CmdResult<Value> fade(Session& session, FadeArgs args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    if (args.discard) {
        return frame::each_note(session, *ids, [](Note& note) {
            note.edits.fade_in.reset();
            note.edits.fade_out.reset();
        });
    }
    for (std::uint64_t id : *ids) {
        Note* note = document.find_note_mut(id);
        if (note == nullptr) continue;
        if (args.fade_in) {
            note->edits.fade_in = kept(*args.fade_in);
            // A fade into the note needs the note rendered on its own.
            harden(*note);
        }
        if (args.fade_out) note->edits.fade_out = kept(*args.fade_out);
    }
    if (args.fade_out) {
        // A fade out of a note hardens the separation before the note that follows it.
        const std::unordered_set<std::uint64_t> chosen(ids->begin(), ids->end());
        for (auto& source : document.sources) {
            for (std::size_t k = 0; k + 1 < source.notes.size(); ++k) {
                if (!chosen.contains(source.notes[k].id)) continue;
                if (source.notes[k + 1].separation_before != Separation::soft) continue;
                Note& next = source.notes.mut(k + 1);
                next.separation_before = Separation::hard;
                ++next.revision;
            }
        }
    }
    return frame::each_note(session, *ids, [](Note&) {});
}

}  // namespace zandrel_vocrest_commands::cmd_note
