// Small sessions for the export tests: sources of audio and notes placed on tracks, a scratch
// folder per test, and running a command by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace export_fixture {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;

inline Note note(std::uint64_t id, std::int64_t start, std::int64_t end, float centre, float peak = 1.0f) {
    Note n;
    n.id = id;
    n.span = zandrel_vocrest_model::SampleSpan{start, end};
    n.analysed.centre_cents = centre;
    n.analysed.peak = peak;
    n.analysed.plausibility = 1.0f;
    return n;
}

/// Adds a source with these notes (and, when given, decoded audio) on a new track named
/// `track_name` whose clip puts the source's sample 0 at `origin`. Returns the track id.
inline std::uint32_t add_source(Session& session, std::vector<Note> notes, std::shared_ptr<AudioBuffer> audio = {},
                                std::int64_t origin = 0, std::string track_name = "Vocal") {
    auto& document = session.document;
    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = "source " + std::to_string(source.id);
    source.path = "take" + std::to_string(source.id) + ".wav";
    source.sample_rate = document.sample_rate;
    source.channels = audio ? static_cast<std::uint16_t>(audio->channels.size()) : 1;
    source.length = audio ? static_cast<std::int64_t>(audio->frames()) : 48000;
    for (const Note& n : notes) document.next_note_id = std::max(document.next_note_id, n.id + 1);
    source.notes = std::move(notes);
    zandrel_vocrest_model::Track track;
    track.id = document.take_track_id();
    track.name = std::move(track_name);
    track.clips.push_back(zandrel_vocrest_model::Clip{source.id, origin, 0, source.length});
    document.tracks.push_back(track);
    if (audio) session.audio[source.id] = std::move(audio);
    document.sources.push_back(std::move(source));
    return document.tracks.back().id;
}

/// `channels` channels of `frames` samples; channel c holds c + 1 times a slow ramp.
inline std::shared_ptr<AudioBuffer> ramp_audio(std::size_t channels, std::size_t frames, std::uint32_t rate = 48000) {
    auto audio = std::make_shared<AudioBuffer>(AudioBuffer::silent(rate, channels, frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            audio->channels[c][i] = 0.001f * static_cast<float>(c + 1) * static_cast<float>(i % 200);
    return audio;
}

inline zandrel_vocrest_json::Value json(std::string_view text) { return *zandrel_vocrest_json::parse(text); }
inline std::string text(const zandrel_vocrest_json::Value& value) { return zandrel_vocrest_json::write(value); }

/// The result of a command as compact JSON, or "error: " and its error text.
inline std::string run(Session& session, std::string_view name, const zandrel_vocrest_json::Value& args) {
    auto result = registry::execute(session, name, args);
    return result ? text(*result) : "error: " + result.error().text();
}
inline std::string run(Session& session, std::string_view name, const std::string& args) {
    return run(session, name, json(args));
}
inline std::string run(Session& session, std::string_view name, const char* args) {
    return run(session, name, json(args));
}

/// A track without clips.
inline zandrel_vocrest_model::Track bare_track(std::uint32_t id, std::string name) {
    zandrel_vocrest_model::Track track;
    track.id = id;
    track.name = std::move(name);
    return track;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A scratch folder for one test, removed afterwards.
class ExportTest : public ::testing::Test {
protected:
    ExportTest() {
        folder = zandrel_vocrest_testing::fresh_folder("zv-export");
    }
    ~ExportTest() override { std::filesystem::remove_all(folder); }

    /// The path of `name` in the scratch folder, as text.
    std::string path(const std::string& name) const { return (folder / name).string(); }
    /// {"out": path(name)} with the extra members of `more` (an object's inside, may be empty).
    zandrel_vocrest_json::Value out(const std::string& name, std::string_view more = "") const {
        std::string quoted;
        zandrel_vocrest_json::append_quoted(quoted, path(name));
        return json("{\"out\": " + quoted + (more.empty() ? "" : ", ") + std::string(more) + "}");
    }

    std::filesystem::path folder;
    Session session = Session::make(48000);
};

}  // namespace export_fixture
