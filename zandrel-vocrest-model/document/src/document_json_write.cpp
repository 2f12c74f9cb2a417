// Writing the document record and the records inside it. Every writer goes through the one
// record description of its type, so the file form, the generic value and the schema cannot
// drift apart; the record layer streams straight into the text writer, building no
// intermediate values.
#include "zandrel_vocrest_model/document_json.h"

#include <algorithm>
#include <vector>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_model {

namespace json = zandrel_vocrest_json;

namespace {

// Notes written by one task when a list is written in runs.
constexpr std::size_t notes_per_run = 512;

template <typename T>
void write_with_record(json::TextWriter& w, const T& value) {
    json::Codec<T>::write(w, value, json::FieldFlags{});
}

// The codecs refuse, while writing, what the readers would not take back (a non-finite
// number outside the curves, text that is not UTF-8), naming the field.
zandrel_vocrest_math::Result<void> refusal_of(const json::TextWriter& w) {
    if (w.failure()) return zandrel_vocrest_math::fail(*w.failure());
    return {};
}

}  // namespace

void write_note_edits(json::TextWriter& w, const NoteEdits& edits) { write_with_record(w, edits); }
void write_note(json::TextWriter& w, const Note& note) { write_with_record(w, note); }
void write_sound(json::TextWriter& w, const SoundEditorSettings& sound) { write_with_record(w, sound); }
void write_source(json::TextWriter& w, const Source& source) { write_with_record(w, source); }
void write_track(json::TextWriter& w, const Track& track) { write_with_record(w, track); }
void write_prefs(json::TextWriter& w, const DocumentPrefs& prefs) { write_with_record(w, prefs); }

zandrel_vocrest_math::Result<void> serialize_notes_field(json::TextWriter& w, std::string_view key,
                                                         std::span<const Note> notes) {
    w.key(key);
    w.begin_array();
    if (notes.size() <= notes_per_run) {
        for (const Note& note : notes) write_note(w, note);
    } else {
        // A long list is written in runs of notes side by side on the compute pool, each in
        // the exact floating-point mode (denormal values keep their digits), and the runs put
        // back in order: the same text, and the same first refusal, as one writer's.
        const std::size_t run_count = (notes.size() + notes_per_run - 1) / notes_per_run;
        std::vector<json::TextWriter> runs;
        runs.reserve(run_count);
        for (std::size_t r = 0; r < run_count; ++r) runs.push_back(w.elements_from(r * notes_per_run));
        zandrel_vocrest_math::pool::parallel_for(run_count, [&](std::size_t r) {
            const zandrel_vocrest_math::denormal::ExactFloats exact;
            const std::span<const Note> run = notes.subspan(r * notes_per_run).first(
                std::min(notes_per_run, notes.size() - r * notes_per_run));
            for (const Note& note : run) write_note(runs[r], note);
        });
        for (json::TextWriter& run : runs) w.append(std::move(run));
    }
    w.end_array();
    return refusal_of(w);
}

zandrel_vocrest_math::Result<void> serialize(const Document& document, json::TextWriter& w) {
    write_with_record(w, document);
    return refusal_of(w);
}

zandrel_vocrest_math::Result<std::string> write_document(const Document& document) {
    json::TextWriter writer(json::Style::pretty);
    if (auto written = serialize(document, writer); !written) return zandrel_vocrest_math::fail(written.error());
    return writer.take();
}

zandrel_vocrest_math::Result<Document> read_document(std::string_view text) {
    return zandrel_vocrest_json::read<Document>(text);
}

zandrel_vocrest_math::Result<Document> read_document(zandrel_vocrest_json::TextReader& reader) {
    return zandrel_vocrest_json::read<Document>(reader);
}

}  // namespace zandrel_vocrest_model
