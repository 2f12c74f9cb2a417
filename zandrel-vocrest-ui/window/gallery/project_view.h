// The synthetic project the gallery shows with --project, shared with the window tests that
// probe it: one track of a 10-second source with three notes on a C major line, the second
// selected, and the playhead at 5 seconds.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_ui/fake_host.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::window {

inline constexpr std::int64_t project_playhead = 240000;
inline constexpr std::uint64_t project_selected_note = 2;

inline void show_project(Session& session, FakeHost& host) {
    namespace model = zandrel_vocrest_model;
    auto note = [](std::uint64_t id, std::int64_t start, std::int64_t end, float cents) {
        model::Note n;
        n.id = id;
        n.span = {start, end};
        n.analysed.centre_cents = cents;
        n.analysed.peak = 1.0f;
        return n;
    };
    model::Source source;
    source.id = 1;
    source.sample_rate = 48000;
    source.channels = 1;
    source.length = 480000;
    source.notes = std::vector<model::Note>{note(1, 48000, 144000, 6000.0f), note(2, 168000, 312000, 6400.0f),
                                            note(3, 336000, 432000, 6700.0f)};
    model::Analysis analysis;
    analysis.frames.hop = 480;
    analysis.frames.sample_rate = 48000;
    analysis.frames.rms.assign(1000, 1.0f);
    source.analysis = model::share(std::move(analysis));
    auto& document = session.document;
    document.sources.push_back(std::move(source));
    model::Track track;
    track.id = 1;
    track.clips.push_back({1, 0, 0, 480000});
    document.tracks.push_back(track);
    document.selection = {project_selected_note};
    session.view.start = 0.0;
    session.view.length = 480000.0;
    session.view.pitch_low = 5400.0;
    session.view.pitch_range = 1800.0;
    host.position_value = project_playhead;
}

}  // namespace zandrel_vocrest_ui::window
