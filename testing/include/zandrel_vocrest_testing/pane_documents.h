// Small documents for the pane tests: tracks placing sources with notes, at 48 kHz and 120 BPM
// (a beat is 24000 samples).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_ui::fixture {

namespace model = zandrel_vocrest_model;

inline model::Note note(std::uint64_t id, std::int64_t start, std::int64_t end, float cents) {
    model::Note n;
    n.id = id;
    n.span = {start, end};
    n.analysed.centre_cents = cents;
    n.analysed.peak = 1.0f;
    return n;
}

/// Adds a source with `notes` and a track placing it at `position`; returns the track's id.
inline std::uint32_t add_track(zandrel_vocrest_commands::Session& session, std::string name,
                               std::vector<model::Note> notes = {}, std::int64_t position = 0) {
    auto& document = session.document;
    model::Source source;
    source.id = document.take_source_id();
    source.sample_rate = 48000;
    source.channels = 1;
    source.length = 4800000;
    source.notes = std::move(notes);
    const std::uint32_t source_id = source.id;
    document.sources.push_back(std::move(source));
    model::Track track;
    track.id = document.take_track_id();
    track.name = std::move(name);
    track.clips.push_back({source_id, position, 0, 4800000});
    document.tracks.push_back(track);
    return track.id;
}

}  // namespace zandrel_vocrest_ui::fixture
