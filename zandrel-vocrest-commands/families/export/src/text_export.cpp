// The text exports: the key and chord tracks as a plain-text lead sheet, every source's frame
// pitch curve as compact JSON, and every sounding note as pretty-printed JSON.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "bodies.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/chord.h"

namespace zandrel_vocrest_commands::cmd_export {

using zandrel_vocrest_json::Array;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::TimeSignatureMap;

namespace {

// Sharps only, indexed by semitones above C: a tonic of 10 prints as A#, never as a B flat.
constexpr std::string_view tonic_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// A view of the same memory, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

CmdResult<void> write_text(const std::string& path, std::string_view text) { return write_bytes(path, bytes_of(text)); }

// The document's signature map, with the default change when a hand-made file has none.
TimeSignatureMap signatures_of(const Document& document) {
    // Worked on as a copy, so the default change is added without touching the session's document.
    TimeSignatureMap map = document.time_signatures;
    if (map.changes.empty()) map.changes.emplace_back();
    return map;
}

// Project seconds of a source sample: the sum in 64-bit integers, the division in doubles.
double project_seconds(const Document& document, std::int64_t sample, std::int64_t origin) {
    // The rate is the document's: sample 24000 of a source with origin 48000, at 48000 Hz, lies at
    // 72000 / 48000 = 1.5 seconds.
    return static_cast<double>(zandrel_vocrest_model::add_positions(sample, origin)) /
           static_cast<double>(document.sample_rate);
}

}  // namespace

// Builds the whole sheet in memory, key lines first and then the chords by bar, and writes it in
// one go at the end.
CmdResult<Value> export_lead_sheet(Session& session, OutPath args) {
    const Document& document = session.document;
    const TimeSignatureMap signatures = signatures_of(document);
    std::string text = "Zandrel - Vocrest lead sheet\n";
    for (const auto& key : document.keys) {
        // Bars count from 0 here and from 1 in the text, so bar 0 prints as 1. The cast widens the
        // number before the addition.
        const auto bar = signatures.beat_to_bar(key.start_beat).bar;
        // The remainder folds higher octaves into the table: a tonic of 14 gives index 2, D.
        text += "Key from bar " + std::to_string(static_cast<std::int64_t>(bar) + 1) + ": " +
                std::string(tonic_names[key.tonic % 12]) + " " +
                std::string(zandrel_vocrest_model::chords::display_name(key.mode)) + "\n";
    }

    // Labels follow the session's view settings, so the same document can give different text
    // under different settings.
    const zandrel_vocrest_model::ChordDisplay display{session.view.chord_slash, session.view.chord_expanded,
                                                      session.view.chord_less_thirds};
    // Starts empty, which equals no bar number, so the first chord opens a line whatever its bar.
    std::optional<std::int32_t> previous_bar;
    char buffer[64];
    for (const auto& span : document.chords) {
        const auto position = signatures.beat_to_bar(span.start_beat);
        // Chords of one bar share a line, and a bar where no chord starts gets none: chords in
        // bars 0, 0 and 2 give lines numbered 1 and 3.
        if (position.bar != previous_bar) {
            std::snprintf(buffer, sizeof buffer, "\n| %3lld | ", static_cast<long long>(position.bar) + 1);
            text += buffer;
            previous_bar = position.bar;
        }
        text += span.chord.label(display);
        // A chord on the first beat carries no mark. Others show the beat counted from 1, to one
        // decimal: beat 2.5 prints as @3.5.
        if (position.beat > 0.0) {
            std::snprintf(buffer, sizeof buffer, "@%.1f", position.beat + 1.0);
            text += buffer;
        }
        text += ' ';
    }
    text += '\n';

    if (auto written = write_text(args.out, text); !written) return cmd_fail(written.error());
    return Value::object({{"chords", static_cast<std::uint64_t>(document.chords.size())}, {"out", args.out}});
}

// Sources without an analysis are left out, so the count answered can be lower than the number of
// sources in the document.
CmdResult<Value> export_curves(Session& session, OutPath args) {
    Array sources;
    for (const auto& source : session.document.sources) {
        if (!source.analysis) continue;
        const auto& frames = source.analysis->frames;
        Array hz;
        Array times;
        hz.reserve(frames.size());
        times.reserve(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            hz.push_back(util::number(frames.f0_hz[i]));
            // Seconds from the start of the source, without its origin, unlike export_notes. Frame
            // 10 with a hop of 480 at 48000 Hz is at 0.1.
            times.emplace_back(static_cast<double>(i) * static_cast<double>(frames.hop) /
                               static_cast<double>(frames.sample_rate));
        }
        sources.push_back(Value::object({{"hz", Value(std::move(hz))},
                                         {"path", source.path},
                                         {"source", source.id},
                                         {"times", Value(std::move(times))}}));
    }
    // Taken before the array is moved into the writer, after which its size can no longer be
    // relied on.
    const std::uint64_t count = sources.size();
    if (auto written = write_text(args.out, zandrel_vocrest_json::write(Value(std::move(sources)))); !written)
        return cmd_fail(written.error());
    return Value::object({{"out", args.out}, {"sources", count}});
}

CmdResult<Value> export_notes(Session& session, OutPath args) {
    const Document& document = session.document;
    const names::NameMap name_map = names::note_names(session);
    Array notes;
    for (const auto& source : document.sources) {
        const std::int64_t origin = document.source_origin(source.id);
        // Holds the origin by reference, so it is valid only within this pass of the loop over the
        // sources.
        const auto seconds = [&](std::int64_t sample) { return project_seconds(document, sample, origin); };
        for (const Note& note : source.notes) {
            // Skipped notes are missing from the count as well as from the file.
            if (!sounds(note)) continue;
            const auto span = note.edited_span();
            Array sibilants;
            for (const auto& sibilant : note.analysed.sibilants)
                sibilants.push_back(Value::array({seconds(sibilant.start), seconds(sibilant.end)}));
            const auto named = name_map.find(note.id);
            // Cents become semitones: a centre of 6900 with an offset of 50 gives 69.5. The value
            // is written for unpitched notes too, so readers need the pitched flag beside it.
            const float midi = (note.analysed.centre_cents + note.edits.pitch_offset_cents) / 100.0f;
            // A note that is not in the name map keeps its name key, filled with a default Value.
            notes.push_back(Value::object({
                {"end", seconds(span.end)},
                {"id", note.id},
                {"midi", util::number(midi)},
                {"name", named == name_map.end() ? Value() : Value(named->second)},
                {"offset", seconds(note.edited_offset())},
                {"onset", seconds(note.edited_onset())},
                {"pitched", note.analysed.plausibility > 0.0f},
                {"sibilants", Value(std::move(sibilants))},
                {"source", source.id},
                {"start", seconds(span.start)},
            }));
        }
    }
    // Counted before the move below, as in export_curves.
    const std::uint64_t count = notes.size();
    const std::string text = zandrel_vocrest_json::write(Value(std::move(notes)), zandrel_vocrest_json::Style::pretty);
    if (auto written = write_text(args.out, text); !written) return cmd_fail(written.error());
    return Value::object({{"notes", count}, {"out", args.out}});
}

}  // namespace zandrel_vocrest_commands::cmd_export
