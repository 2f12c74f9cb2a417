// The JSON form of the document and of the records inside it: the "project.json" entry of the
// project container, the note lists of the container's notes entries and of analysis sidecars.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_model {

/// Writes the document's record into `writer` (members in declaration order, with the
/// leave-out rules of "rules", "host_context", "applied_macros" and "prefs.editing_mix").
/// Fails with "non-finite number in {field}" or "text that is not utf-8 in {field}" for the
/// first value (in writing order) that the reader would not take back, so that a project that
/// saves always opens again; the writer's text is then to be discarded.
zandrel_vocrest_math::Result<void> serialize(const Document& document, zandrel_vocrest_json::TextWriter& writer);
/// The document as pretty JSON text (two-space indent, no trailing newline).
zandrel_vocrest_math::Result<std::string> write_document(const Document& document);

/// Reads the document's record ("project.json"): object or array form, unknown keys skipped,
/// errors with " at line L column C". The sound settings keep their stored version; the project
/// loader runs `SoundEditorSettings::upgrade` afterwards.
zandrel_vocrest_math::Result<Document> read_document(std::string_view text);
/// The same over a reader, for a text pulled in pieces as it inflates.
zandrel_vocrest_math::Result<Document> read_document(zandrel_vocrest_json::TextReader& reader);

/// Writes `key` and the notes as an array of note records (the writer of a source's "notes"
/// and "potential_notes", of notes entries and of sidecars). Fails as `serialize` does, the
/// field named from `key` ("notes[1].edits.gain_db"); the writer's text is then to be discarded.
zandrel_vocrest_math::Result<void> serialize_notes_field(zandrel_vocrest_json::TextWriter& writer,
                                                         std::string_view key, std::span<const Note> notes);
/// One note record (a refusal is left in the writer, see `serialize`).
void write_note(zandrel_vocrest_json::TextWriter& writer, const Note& note);
/// One note-edits record with all fifteen keys.
void write_note_edits(zandrel_vocrest_json::TextWriter& writer, const NoteEdits& edits);
/// One sound-settings record with all twenty keys.
void write_sound(zandrel_vocrest_json::TextWriter& writer, const SoundEditorSettings& sound);
/// One source record with its fifteen keys (no check; `serialize` checks the whole document).
void write_source(zandrel_vocrest_json::TextWriter& writer, const Source& source);
/// One track record with its ten keys.
void write_track(zandrel_vocrest_json::TextWriter& writer, const Track& track);
/// The document preferences with their twelve keys ("editing_mix" left out when zero).
void write_prefs(zandrel_vocrest_json::TextWriter& writer, const DocumentPrefs& prefs);

}  // namespace zandrel_vocrest_model
