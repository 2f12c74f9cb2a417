// The editor view the gallery shows with --lanes, shared with the window test that probes it:
// the key and chord strips with a selected span each, the tempo lane and the sound pane.
#pragma once

#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/harmony_strips.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::window {

inline void show_lanes(Session& session, EditorApp& app) {
    namespace model = zandrel_vocrest_model;
    auto& v = session.view;
    v.show_tempo_editor = true;
    v.show_sound_editor = true;
    v.start = 0.0;
    v.length = 48000.0 * 10.0;   // twenty beats at 120 BPM
    auto& document = session.document;
    document.keys = {{0.0, 8.0, 0, model::KeyMode::major}, {8.0, 16.0, 9, model::KeyMode::minor}};
    document.chords = {{0.0, 4.0, model::Chord{0, model::ChordQuality::major, std::nullopt}, {}},
                       {4.0, 8.0, model::Chord{7, model::ChordQuality::major, std::nullopt}, {}}};
    model::Source source;
    source.id = 1;
    source.sample_rate = 48000;
    for (std::size_t i = 0; i < 16; ++i) source.sound.harmonics_db[i] = 9.0f;
    document.sources.push_back(source);
    app.state<harmony_strips::Strips>().selected(harmony_strips::StripKind::keys) = {0};
    app.state<harmony_strips::Strips>().selected(harmony_strips::StripKind::chords) = {1};
}

/// The lanes view with the strips alone above a tall note canvas: no tempo lane, no sound pane.
inline void strips_only(Session& session) {
    session.view.show_tempo_editor = false;
    session.view.show_sound_editor = false;
}

}  // namespace zandrel_vocrest_ui::window
