// What the commands that edit the project scale share: reading a tonic, the Tuning and Mode
// lock, the reference-pitch range, letting the notes follow a retuned scale, and reading and
// writing whole text files with the system's error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::scale_edit {

/// The argument of the commands that read or write one file: its path, used as given (a
/// relative path is taken from the working directory).
struct PathArg {
    std::string path;
};

/// Most degrees a scale built or filled in by a command holds.
inline constexpr std::size_t max_scale_steps = 4096;

/// A tonic as a pitch class 0 to 11: a non-negative whole number modulo 12, or a note name
/// ("D", "f#", "Bb", also with an octave such as "C4"). Anything else fails with the
/// invalid-arguments error "bad tonic", a text that is no note name with "bad tonic {text}".
CmdResult<std::uint8_t> parse_tonic(const Value& value);

/// Fails with "Tuning and Mode are locked" while the document's scale lock is on.
CmdResult<void> ensure_unlocked(const zandrel_vocrest_model::Document& document);

/// A reference pitch (A4) must lie in 380 to 500 Hz, both ends included; NaN does not.
bool reference_in_range(double hz);
/// Sets the reference pitch as typed, or fails with the invalid-arguments error "reference
/// pitch must be 380 to 500 Hz" and changes nothing.
CmdResult<void> set_typed_reference(zandrel_vocrest_model::Document& document, double hz);
/// The invalid-arguments error of a reference pitch out of range.
CmdError reference_range_error();

/// Lets the notes follow a change of the project scale, by the document's `notes_reflect`
/// preference: "tuning" moves each note that lies within the session's reflect window of a
/// degree of `old_scale` by as much as that degree moved; "tuning_and_mode" also pulls a note
/// whose degree disappeared or became non_scale to the nearest degree of the new scale; any
/// other value moves nothing. `document.scale` already holds the new scale. A moved note has
/// its pitch edit changed and its revision raised; a shift of 1e-9 cents or less is no move.
void reflect_notes(Session& session, const zandrel_vocrest_model::Scale& old_scale);

/// The whole file as bytes; when `utf8`, only well-formed UTF-8 text. A failure is the
/// system's error text (the path follows among the causes).
CmdResult<std::string> read_file(const std::string& path, bool utf8);
/// Replaces the file with `bytes` (a temporary file renamed over it, so a failed write leaves
/// the old file); the folder must exist. A failure is the system's error text.
CmdResult<void> write_file(const std::string& path, std::string_view bytes);

}  // namespace zandrel_vocrest_commands::scale_edit

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::scale_edit::PathArg> {
    using T = zandrel_vocrest_commands::scale_edit::PathArg;
    static constexpr std::string_view name = "PathArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("path", &T::path).required());
};
