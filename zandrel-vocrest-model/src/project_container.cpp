/*
 * Turns a Document into the bytes of a zip archive and back. Saving puts the main text in
 * project.json, the notes of each source in a JSON entry and its detection data, when there is
 * any, in a binary one. Loading starts with project.json, because the source ids in it give the
 * names of the other entries. Text, zip and detection errors all come out as FormatError, and the
 * first one ends the call without a partial result.
 */
#include "zandrel_vocrest_model/project_container.h"

#include <string>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_model/detection_encoding.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model {
namespace {

using project_container::NotesFile;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;
namespace json = zandrel_vocrest_json;

// Schema 2 goes with rule sets 7 and later; older rule sets keep schema 1.
std::uint32_t schema_for_rules(std::uint32_t rules) { return rules >= 7 ? 2 : 1; }

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Returns a view and copies nothing, so the vector must stay alive and unchanged while the text is
// being read.
std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The id is all that ties an entry to its source: id 3 gives notes/3.json and detection/3.bin.
// Saving and loading both build the names here, so sources need distinct ids.
std::string notes_entry(std::uint32_t id) { return "notes/" + std::to_string(id) + ".json"; }
std::string detection_entry(std::uint32_t id) { return "detection/" + std::to_string(id) + ".bin"; }

// load_project takes only the notes back from this text, not the source number or the algorithm.
// If a note is refused, the half-written object is dropped along with the local writer.
Result<std::string, FormatError> write_notes_file(const Source& source) {
    json::TextWriter writer(json::Style::pretty);
    writer.begin_object();
    writer.key("source");
    writer.unsigned_integer(source.id);
    writer.key("algorithm");
    writer.string(json::Enum<Algorithm>::names[static_cast<std::size_t>(source.algorithm)]);
    if (auto notes = serialize_notes_field(writer, "notes", source.notes.view()); !notes)
        return fail(FormatError::json(std::move(notes.error().message)));
    writer.end_object();
    return writer.take();
}

}  // namespace

Result<std::vector<std::uint8_t>, FormatError> save_project(const Document& document) {
    // The stored copy: schema from the rules, no tempo origin before rule set 7, and the note
    // lists moved out into entries of their own. Copying a document shares its bulk.
    Document copy = document;
    copy.schema_version = schema_for_rules(copy.rules);
    if (copy.rules < 7) copy.tempo.stored_origin.reset();
    for (Source& source : copy.sources) source.notes = NoteList{};
    auto project_text = write_document(copy);
    if (!project_text) return fail(FormatError::json(std::move(project_text.error().message)));

    zip::ZipWriter archive;
    if (auto added = archive.add("project.json", bytes_of(*project_text)); !added) return fail(std::move(added.error()));
    // Walks the caller's document and not the copy, whose note lists were emptied above. A source
    // without notes still gets a notes entry; a detection entry depends on analysis being set.
    for (const Source& source : document.sources) {
        auto notes = write_notes_file(source);
        if (!notes) return fail(std::move(notes.error()));
        if (auto added = archive.add(notes_entry(source.id), bytes_of(*notes)); !added) return fail(std::move(added.error()));
        if (source.analysis) {
            auto encoded = encode_detection(*source.analysis);
            if (!encoded) return fail(std::move(encoded.error()));
            if (auto added = archive.add(detection_entry(source.id), std::move(*encoded)); !added)
                return fail(std::move(added.error()));
        }
    }
    return archive.finish();
}

Result<Document, FormatError> load_project(std::span<const std::uint8_t> bytes) {
    auto archive = zip::ZipArchive::open(bytes);
    if (!archive) return fail(std::move(archive.error()));
    auto project_bytes = zip::read_entry(*archive, "project.json");
    if (!project_bytes) return fail(std::move(project_bytes.error()));
    // The outer result reports a failed read, the inner one whether the entry exists. Absence is
    // an error only for this entry.
    if (!*project_bytes) return fail(FormatError::malformed("no project.json"));
    auto document = read_document(text_of(**project_bytes));
    if (!document) return fail(FormatError::json(std::move(document.error().message)));
    if (document->schema_version > 2) return fail(FormatError::unsupported_schema_version(document->schema_version));
    // Follows the rules whatever the text said: rules 6 stored with schema 2 loads as schema 1.
    document->schema_version = schema_for_rules(document->rules);

    for (Source& source : document->sources) {
        source.sound.upgrade();
        auto notes_bytes = zip::read_entry(*archive, notes_entry(source.id));
        if (!notes_bytes) return fail(std::move(notes_bytes.error()));
        // Without a notes entry, the notes read from project.json stay in place.
        if (*notes_bytes) {
            auto notes = json::read<NotesFile>(text_of(**notes_bytes));
            if (!notes) return fail(FormatError::json(std::move(notes.error().message)));
            source.notes = std::move(notes->notes);
        }
        auto detection = zip::read_entry(*archive, detection_entry(source.id));
        if (!detection) return fail(std::move(detection.error()));
        if (*detection) {
            auto analysis = decode_detection(**detection);
            if (!analysis) return fail(std::move(analysis.error()));
            source.analysis = share(std::move(*analysis));
        } else {
            source.analysis.reset();
        }
    }
    // The local result has a different error type from the one returned, so the document itself is
    // moved out of it.
    return std::move(*document);
}

}  // namespace zandrel_vocrest_model
