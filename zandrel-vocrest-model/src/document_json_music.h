// The musical-model records inside the document's text, written by their own record descriptions.
#pragma once

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/file_tempo.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_model/time_signature.h"

namespace zandrel_vocrest_model::music_json {

void write_tempo_map(zandrel_vocrest_json::TextWriter& writer, const TempoMap& map);
// One element of a list: serialize opens the array, calls this for each chord and closes it again.
void write_chord_span(zandrel_vocrest_json::TextWriter& writer, const ChordSpan& span);
void write_key_span(zandrel_vocrest_json::TextWriter& writer, const KeySpan& span);
void write_scale(zandrel_vocrest_json::TextWriter& writer, const Scale& scale);
void write_time_signatures(zandrel_vocrest_json::TextWriter& writer, const TimeSignatureMap& map);
// Takes a reference, so the caller deals with a missing tempo: write_source writes null instead of
// calling this when file_tempo is empty.
void write_file_tempo(zandrel_vocrest_json::TextWriter& writer, const FileTempo& tempo);

}  // namespace zandrel_vocrest_model::music_json
