// Small documents for the command tests: sources of notes placed on tracks.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_model/document.h"

namespace fixtures {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::Note;

inline Note note(std::uint64_t id, std::int64_t start, std::int64_t end, float centre) {
    Note n;
    n.id = id;
    n.span = zandrel_vocrest_model::SampleSpan{start, end};
    n.analysed.centre_cents = centre;
    n.analysed.plausibility = 1.0f;
    return n;
}

/// Adds a source of these notes on a new track whose clip puts the source's sample 0 at `origin`.
inline std::uint32_t add_source(Session& session, std::vector<Note> notes, std::int64_t origin = 0) {
    auto& document = session.document;
    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = "source " + std::to_string(source.id);
    source.sample_rate = document.sample_rate;
    source.channels = 1;
    source.length = 480000;
    for (const Note& n : notes) document.next_note_id = std::max(document.next_note_id, n.id + 1);
    source.notes = std::move(notes);
    zandrel_vocrest_model::Track track;
    track.id = document.take_track_id();
    track.clips.push_back(zandrel_vocrest_model::Clip{source.id, origin, 0, 480000});
    document.tracks.push_back(track);
    document.sources.push_back(std::move(source));
    return document.sources.back().id;
}

inline Value json(std::string_view text) { return *zandrel_vocrest_json::parse(text); }

/// The result of a command, or its error text as a string value.
inline Value run(Session& session, std::string_view name, std::string_view args = "null") {
    auto result = registry::execute(session, name, json(args));
    return result ? std::move(*result) : Value("error: " + result.error().text());
}

inline std::string text(const Value& value) { return zandrel_vocrest_json::write(value); }

}  // namespace fixtures
