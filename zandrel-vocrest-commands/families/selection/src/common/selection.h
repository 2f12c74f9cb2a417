// What the selection commands share: the selector argument, the installation of a new
// selection and the walks over the document's notes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/select_arg.h"

namespace zandrel_vocrest_commands::cmd_selection {

using Ids = std::vector<std::uint64_t>;

/// `selection.set`, `selection.add` and `selection.remove`: a selector text, required.
struct Sel {
    std::string select;
};

/// Installs `ids` as the selection, makes the former selection the last selection and
/// returns {"selection": ids}. Never fails and never checks the ids.
Value replace(zandrel_vocrest_model::Document& document, Ids ids);

/// The notes the selector text names become the selection.
CmdResult<Value> resolved(Session& session, std::string_view text);

/// The notes of the document, in document order, kept by `keep(note, origin)`.
template <typename Keep>
Ids in_document_order(const zandrel_vocrest_model::Document& document, Keep keep) {
    Ids ids;
    for (const auto& source : document.sources) {
        const std::int64_t origin = document.source_origin(source.id);
        for (const zandrel_vocrest_model::Note& note : source.notes)
            if (keep(note, origin)) ids.push_back(note.id);
    }
    return ids;
}

/// How `by_pitch` compares pitches: the same semitone, the same pitch class, or the pitch class
/// a fifth above.
enum class PitchTest : unsigned char { same_note, same_class, fifth_class };

/// Collects the semitones of the selected notes and keeps every note that matches one of them.
CmdResult<Value> by_pitch(Session& session, PitchTest test);

}  // namespace zandrel_vocrest_commands::cmd_selection

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_selection::Sel> {
    using T = zandrel_vocrest_commands::cmd_selection::Sel;
    static constexpr std::string_view name = "Sel";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(zandrel_vocrest_commands::selector::select_field(&T::select).required());
};
