// The codecs of the note records, compiled once here rather than in every file that
// reads or writes them or a record holding them.
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/note_edits.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::NoteAnalysis>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Note>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::NoteEdits>;
