// Helpers that many command bodies share: finding a source or the source of a note with the
// standard error texts, the default source, seconds as samples, the change result, the timing
// tolerance and the seeded random generator. They take a document or plain values and keep no
// state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::util {

/// The source with that id for change; the invalid-arguments error "no source {}" otherwise.
CmdResult<zandrel_vocrest_model::Source*> source_mut(zandrel_vocrest_model::Document& document, std::uint32_t id);
/// The id of the source that holds the note; the invalid-arguments error "no note {}" otherwise.
CmdResult<std::uint32_t> source_of(const zandrel_vocrest_model::Document& document, std::uint64_t note);
/// A given id as it is; else the first source's id; "no source in the document" without one.
CmdResult<std::uint32_t> pick_source(const zandrel_vocrest_model::Document& document,
                                     std::optional<std::uint32_t> source);
/// Seconds as samples at the document's rate, rounded half away from zero, saturating; NaN gives 0.
std::int64_t secs(const zandrel_vocrest_model::Document& document, double seconds);
/// Places a clip: appended to the track with id `track` when there is one, else on a new track
/// named `name` (next track id, neutral mix, editable) after the others. Returns the track id.
std::uint32_t place_clip(zandrel_vocrest_model::Document& document, std::optional<std::uint32_t> track,
                         const std::string& name, zandrel_vocrest_model::Clip clip);
/// A complete decimal number as selectors and grid texts write it: an optional sign, digits
/// with an optional point (one digit at least), an optional exponent; or inf, infinity, nan in
/// any case. No white space. Overflow reads as infinity. None for anything else.
std::optional<double> parse_decimal(std::string_view text);
/// Shrinks a timing move by a tolerance (0 to 1): moves below the dead zone 1 - sqrt(t) pass
/// unchanged, larger ones are scaled towards it. NaN gives NaN.
double tolerance_move(double delta, double tolerance);
/// {"changed": [ids]}
zandrel_vocrest_json::Value changed(std::span<const std::uint64_t> ids);
/// A 32-bit float as a JSON number, widened exactly; null when it is not finite.
zandrel_vocrest_json::Value number(float value);
/// True when the note plays as a note: its assignment's `activated` is true, or it is unset
/// and the note's kind is active.
bool plays_as_note(const zandrel_vocrest_model::Note& note);

/// xorshift64* generator; its state is never 0. Belongs to the one command that made it.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed == 0 ? 0x9e3779b97f4a7c15ULL : seed) {}
    /// A value in [0, 1).
    double uniform();
    /// A standard normal value (cosine half of Box-Muller; the first draw is held at 1e-12 or more).
    double normal();

private:
    std::uint64_t next();
    std::uint64_t state_;
};

/// True when both paths name one existing file (device and inode, links followed).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
/// The operating system's text for an error number ("No such file or directory").
std::string system_text(int error_number);

/// The nearest line of the document's time grid to a project position (samples, not rounded
/// to a whole sample); the position itself with the grid off or a grid without usable lines.
double grid_snap(const zandrel_vocrest_model::Document& document, double position);

}  // namespace zandrel_vocrest_commands::util
