// export.midi: the notes as a standard MIDI file with the tempo map, one channel per track.
#include <cmath>

#include "common/export_common.h"
#include "zandrel_vocrest_commands/names.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace numeric = zandrel_vocrest_math::numeric;
namespace units = zandrel_vocrest_math::units;

namespace {

// The largest analysed peak of any note of any source, at least 1e-9.
float level_reference(const Document& document) {
    float reference = 1e-9f;
    for (const auto& source : document.sources)
        for (const Note& note : source.notes) reference = numeric::nan_max(reference, note.analysed.peak);
    return reference;
}

std::uint8_t key_of(const Note& note, const names::NameMap& name_map) {
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(names::name_of(name_map, note), 0, 127));
}

// 127 for the loudest note at 0 dB gain, one step less per 48/126 dB below it, 1 at -48 dB.
std::uint8_t velocity_of(const Note& note, float reference) {
    const float gain = numeric::nan_max(note.analysed.peak * units::db_to_gain(note.edits.gain_db) / reference, 1e-6f);
    const float x = numeric::clamp(units::gain_to_db(gain) / 48.0f + 1.0f, 0.0f, 1.0f);
    return numeric::saturating_cast<std::uint8_t>(numeric::clamp(1.0f + 126.0f * x, 0.0f, 255.0f));
}

CmdResult<Value> export_midi(Session& session, MidiOut args) {
    if (auto checked = check_out(args.out, util::FileKind::midi); !checked) return cmd_fail(checked.error());
    const Document& document = session.document;
    const midi::MidiTimeSignature signature = first_signature(document);
    const names::NameMap name_map = names::note_names(session);
    const float reference = level_reference(document);

    std::vector<midi::NoteTrack> tracks;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < document.tracks.size(); ++i) {
        const auto& track = document.tracks[i];
        midi::NoteTrack out{track.name, {}};
        const auto channel = static_cast<std::uint8_t>(i % 16);
        // Every clip that plays a source gives all of the source's notes at its origin, also
        // those outside the clip's range; the track's mute and solo are not looked at.
        for (const auto& clip : track.clips) {
            const auto* source = document.source(clip.source);
            if (source == nullptr) continue;
            const std::int64_t origin = clip.origin();
            for (const Note& note : source->notes) {
                if (!sounds(note) || !(note.analysed.plausibility > 0.0f)) continue;
                const auto beat_at = [&](std::int64_t sample) {
                    return document.tempo.sample_to_beat(
                        static_cast<double>(zandrel_vocrest_model::add_positions(sample, origin)));
                };
                out.notes.push_back(midi::MidiNote{beat_at(note.edited_onset()), beat_at(note.edited_offset()),
                                                   key_of(note, name_map), velocity_of(note, reference), channel});
            }
        }
        total += out.notes.size();
        tracks.push_back(std::move(out));
    }

    const auto bytes = midi::write_smf(tempo_changes(document), signature.numerator, signature.denominator, tracks);
    if (auto written = write_bytes(args.out, bytes); !written) return cmd_fail(written.error());
    return Value::object({{"notes", total}, {"out", args.out}});
}

}  // namespace

CommandSpec row_midi() {
    return command<MidiOut>({.name = "export.midi",
                             .doc = "Audio to MIDI: notes with velocity from amplitude, breaths and muted notes "
                                    "excluded, one channel per track, with the tempo map.",
                             .body = export_midi});
}

}  // namespace zandrel_vocrest_commands::cmd_export
