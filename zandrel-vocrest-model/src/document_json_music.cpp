/*
 * Hands each musical record to the Codec specialisation for its type, with a value-initialised
 * last argument, so no key names are spelled out here. Each call writes one complete value, so the
 * caller must already have written its key or opened the array around it.
 */
#include "document_json_music.h"

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model::music_json {

namespace json = zandrel_vocrest_json;

void write_tempo_map(json::TextWriter& w, const TempoMap& map) { json::Codec<TempoMap>::write(w, map, {}); }
void write_chord_span(json::TextWriter& w, const ChordSpan& span) { json::Codec<ChordSpan>::write(w, span, {}); }
void write_key_span(json::TextWriter& w, const KeySpan& span) { json::Codec<KeySpan>::write(w, span, {}); }
void write_scale(json::TextWriter& w, const Scale& scale) { json::Codec<Scale>::write(w, scale, {}); }
void write_time_signatures(json::TextWriter& w, const TimeSignatureMap& map) {
    json::Codec<TimeSignatureMap>::write(w, map, {});
}
void write_file_tempo(json::TextWriter& w, const FileTempo& tempo) { json::Codec<FileTempo>::write(w, tempo, {}); }

}  // namespace zandrel_vocrest_model::music_json
