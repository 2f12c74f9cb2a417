// export.lead_sheet: the chord and key track as a text lead sheet.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/export_common.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/chord.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace {

// Indexed by semitones above C and spelt with sharps only, so tonic 10 prints as A#, whatever the
// key's mode.
constexpr std::string_view tonic_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The document's signature map, with the default change when a hand-made file has none.
TimeSignatureMap signatures_of(const Document& document) {
    // Works on a copy, so the default change never ends up in the document itself.
    TimeSignatureMap map = document.time_signatures;
    if (map.changes.empty()) map.changes.emplace_back();
    return map;
}

// Builds the whole text in memory, keys first and then chords grouped by bar, and writes it in one
// go at the end. Keys and chords are placed with the same signature map, so their bar numbers
// agree.
CmdResult<Value> export_lead_sheet(Session& session, TextOut args) {
    if (auto checked = check_out(args.out, util::FileKind::text); !checked) return cmd_fail(checked.error());
    const Document& document = session.document;
    const TimeSignatureMap signatures = signatures_of(document);
    std::string text = "Zandrel - Vocrest lead sheet\n";
    for (const auto& key : document.keys) {
        // Bars count from 0 in the map and from 1 in the text: bar 4 prints as "Key from bar 5".
        const auto bar = signatures.beat_to_bar(key.start_beat).bar;
        text += "Key from bar " + std::to_string(static_cast<std::int64_t>(bar) + 1) + ": " +
                std::string(tonic_names[key.tonic % 12]) + " " +
                std::string(zandrel_vocrest_model::chords::display_name(key.mode)) + "\n";
    }

    const zandrel_vocrest_model::ChordDisplay display{session.view.chord_slash, session.view.chord_expanded,
                                                      session.view.chord_less_thirds};
    // Empty until the first chord, so that chord opens a bar line even when it lies in bar 0.
    std::optional<std::int32_t> previous_bar;
    char buffer[64];
    for (const auto& span : document.chords) {
        const auto position = signatures.beat_to_bar(span.start_beat);
        // A bar line is written only when the bar changes. Bars in which no chord starts are left
        // out, so the numbers may jump, and a chord held over several bars appears once, where it
        // begins.
        if (position.bar != previous_bar) {
            std::snprintf(buffer, sizeof buffer, "\n| %3lld | ", static_cast<long long>(position.bar) + 1);
            text += buffer;
            previous_bar = position.bar;
        }
        text += span.chord.label(display);
        // A chord on the bar's first beat gets no suffix. Others show their beat counted from 1,
        // rounded to one decimal: a position of 1.5 prints "@2.5".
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

}  // namespace

CommandSpec row_lead_sheet() {
    return command<TextOut>({.name = "export.lead_sheet",
                             .doc = "Export the chord and key track as a text lead sheet.",
                             .body = export_lead_sheet});
}

}  // namespace zandrel_vocrest_commands::cmd_export
