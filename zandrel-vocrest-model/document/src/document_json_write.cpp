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

// The most notes, and about the most curve values, that one task writes when a list is
// written in runs.
constexpr std::size_t notes_per_run = 512;
constexpr std::size_t values_per_run = 32768;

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
    // A long list is written in runs side by side on the compute pool, each in the exact
    // floating-point mode (denormal values keep their digits), and the runs put back in order:
    // the same text, and the same first refusal, as one writer's. A run ends after
    // `values_per_run` curve values or `notes_per_run` notes, whichever comes first, so the
    // runs follow the data alone.
    std::vector<std::size_t> starts{0};
    std::size_t values = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        values += notes[i].analysed.curve.size() + notes[i].analysed.drift.size() + 1;
        if (i + 1 < notes.size() && (values >= values_per_run || i + 1 - starts.back() >= notes_per_run)) {
            starts.push_back(i + 1);
            values = 0;
        }
    }
    if (starts.size() == 1) {
        for (const Note& note : notes) write_note(w, note);
    } else {
        // The runs go a batch at a time, so that only a batch of their texts is held besides
        // the writer's own (a streaming writer hands each run on as it is put back).
        const auto compute = zandrel_vocrest_math::pool::pool();
        const std::size_t batch = compute ? compute->slot_count() : std::size_t{1};
        std::vector<json::TextWriter> runs;
        for (std::size_t from = 0; from < starts.size(); from += batch) {
            const std::size_t count = std::min(batch, starts.size() - from);
            runs.clear();
            for (std::size_t r = from; r < from + count; ++r) runs.push_back(w.elements_from(starts[r]));
            zandrel_vocrest_math::pool::parallel_for(count, [&](std::size_t k) {
                const zandrel_vocrest_math::denormal::ExactFloats exact;
                const std::size_t r = from + k;
                const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : notes.size();
                for (std::size_t i = starts[r]; i < end; ++i) write_note(runs[k], notes[i]);
            });
            w.append(runs);
        }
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
