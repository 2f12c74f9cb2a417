/*
 * Reads the arguments of scale edits, guards and sets the reference pitch, and moves notes after
 * the scale has changed. The note step compares two scales: the caller stores the new one in the
 * document first and passes in the old one. Old degrees are then paired with new ones, and a note
 * takes over the movement of the degree it lay nearest to. The file helpers turn the errors of the
 * lower layers into command errors.
 */
#include "zandrel_vocrest_commands/scale_edit.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_commands::scale_edit {

using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::DegreePitch;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Scale;

// The value is tried as unsigned, then signed, then text, and all three end in the same modulo, so
// 14 and "D" both give 2.
CmdResult<std::uint8_t> parse_tonic(const Value& value) {
    // The modulo comes before the narrowing cast: 256 gives 4, while a cast to eight bits first
    // would give 0.
    if (const std::uint64_t* n = value.if_u64()) return static_cast<std::uint8_t>(*n % 12);
    if (const std::int64_t* n = value.if_i64()) {
        if (*n < 0) return invalid_args("bad tonic");
        return static_cast<std::uint8_t>(*n % 12);
    }
    if (const std::string* name = value.if_string()) {
        // The appended octave makes a bare name ("F#") a note; a name with an octave of its own
        // only grows that octave by a digit.
        const auto midi = zandrel_vocrest_math::units::parse_midi_name(*name + "4");
        if (!midi) return invalid_args("bad tonic " + *name);
        // The remainder in C++ keeps the sign of the dividend, so -1 % 12 is -1; adding 12 and
        // reducing again gives 11.
        return static_cast<std::uint8_t>(((*midi % 12) + 12) % 12);
    }
    return invalid_args("bad tonic");
}

CmdResult<void> ensure_unlocked(const Document& document) {
    if (document.prefs.scale_locked) return failed("Tuning and Mode are locked");
    return {};
}

bool reference_in_range(double hz) { return hz >= 380.0 && hz <= 500.0; }

CmdError reference_range_error() { return CmdError::invalid_args("reference pitch must be 380 to 500 Hz"); }

// The range is tested before either field is written, and pitch and source change together, so the
// source mark describes the stored value.
CmdResult<void> set_typed_reference(Document& document, double hz) {
    if (!reference_in_range(hz)) return cmd_fail(reference_range_error());
    document.reference_pitch = hz;
    document.reference_source = zandrel_vocrest_model::ReferenceSource::typed;
    return {};
}

namespace {

// For each degree of the old scale, the degree of the new scale it became: by index when the
// count stayed, else the first new degree with the same cents.
std::vector<std::optional<std::size_t>> correspondence(const Scale& old_scale, const Scale& new_scale) {
    std::vector<std::optional<std::size_t>> out(old_scale.steps.size());
    // With equal counts the cents may differ, and that difference is what later moves the notes.
    if (old_scale.steps.size() == new_scale.steps.size()) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
        return out;
    }
    // Old cents 0, 200, 400 against new 0, 400 give 0, none, 1; an entry left empty marks a degree
    // that disappeared.
    for (std::size_t j = 0; j < out.size(); ++j) {
        for (std::size_t n = 0; n < new_scale.steps.size(); ++n) {
            if (std::fabs(new_scale.steps[n].cents - old_scale.steps[j].cents) < 1e-9) {
                out[j] = n;
                break;
            }
        }
    }
    return out;
}

}  // namespace

void reflect_notes(Session& session, const Scale& old_scale) {
    Document& document = session.document;
    const std::string& mode = document.prefs.notes_reflect;
    bool pull_lost = false;
    if (mode == "tuning_and_mode") pull_lost = true;
    else if (mode != "tuning") return;

    // Note pitches include the reference offset, so it is taken off before they are compared with
    // degree pitches.
    const double reference = static_cast<double>(util::ref_offset(document));
    const double window = session.reflect_window_cents;
    const Scale new_scale = document.scale;
    const auto degrees = correspondence(old_scale, new_scale);

    for (auto& source : document.sources) {
        for (std::size_t i = 0; i < source.notes.size(); ++i) {
            const Note& note = source.notes[i];
            const double p = static_cast<double>(note.edited_centre_cents()) - reference;
            std::optional<DegreePitch> nearest;
            for (const DegreePitch& entry : old_scale.degree_pitches(p - window, p + window)) {
                // A note close to a non-scale degree follows the nearest other degree in the
                // window, if there is one.
                if (entry.kind == DegreeKind::non_scale) continue;
                // The strict comparison keeps the earlier entry when two degrees are equally near.
                if (!nearest || std::fabs(entry.pitch_cents - p) < std::fabs(nearest->pitch_cents - p)) nearest = entry;
            }
            // With no degree in the window the note stays put, even under "tuning_and_mode".
            if (!nearest) continue;
            const auto moved_to = degrees[nearest->degree];
            double target = p;
            // The note keeps its distance from the degree: at 410 beside a degree that went from
            // 400 to 386, it moves to 396. The old period is reused, so the note stays in its
            // register.
            if (moved_to && !(pull_lost && new_scale.steps[*moved_to].kind == DegreeKind::non_scale)) {
                target = p + (new_scale.degree_pitch(*moved_to, nearest->period) - nearest->pitch_cents);
            } else if (pull_lost) {
                target = new_scale.snap(p, std::nullopt);
            } else {
                continue;
            }
            const double shift = target - p;
            // A shift that is not finite is no place to move a note to.
            if (!(std::fabs(shift) > 1e-9) || !std::isfinite(shift)) continue;
            // Write access is requested only once the move is certain; unmoved notes are only
            // read.
            Note& changed = source.notes.mut(i);
            // The shift is added to the offset already there, so earlier pitch edits survive.
            changed.edits.pitch_offset_cents += static_cast<float>(shift);
            changed.revision += 1;
        }
    }
}

CmdResult<std::string> read_file(const std::string& path, bool utf8) {
    auto bytes = zandrel_vocrest_math::user_file::read_small(path);
    if (!bytes) return failed(bytes.error().text());
    std::string text = std::move(*bytes);
    if (utf8 && !zandrel_vocrest_math::text::is_utf8(text)) return failed(path + ": the file is not UTF-8 text");
    return text;
}

CmdResult<void> write_file(const std::string& path, std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto written = zandrel_vocrest_model::atomic_write::write_file(path, {data, bytes.size()});
    if (!written) return failed(std::move(written).error());
    return {};
}

}  // namespace zandrel_vocrest_commands::scale_edit
