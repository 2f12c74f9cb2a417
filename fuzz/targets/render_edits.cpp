// Fuzz target: the render and the audio export of an edited project. A short sung take is
// imported and detected once per process; each input is JSON read by the document's own
// readers as what a stored project may carry: "edits" (the first note's edits, or a list of
// them for the notes in order), "clip" (the take's clip) and "length" (the source's length).
// The project is then rendered as `render` does, or with "export" as `export.audio` does, into
// the scratch folder.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "scratch_file.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/note_edits.h"
#include "zandrel_vocrest_model/track.h"

namespace {

namespace json = zandrel_vocrest_json;
namespace registry = zandrel_vocrest_commands::registry;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::AudioBuffer;

constexpr std::uint32_t rate = 16000;

// Four sung notes of a quarter second each, a little vibrato on each.
AudioBuffer take() {
    constexpr double notes_hz[] = {220.0, 247.0, 262.0, 196.0};
    const std::size_t per_note = rate / 4;
    AudioBuffer audio = AudioBuffer::silent(rate, 1, per_note * 4);
    double phase = 0.0;
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = notes_hz[i / per_note] * (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * 5.0 * t));
        phase += 2.0 * std::numbers::pi * hz / rate;
        audio.channels[0][i] = static_cast<float>(0.4 * std::sin(phase) + 0.1 * std::sin(2.0 * phase));
    }
    return audio;
}

struct Fixture {
    zandrel_vocrest_fuzz::ScratchFolder scratch;
    Session session = Session::make(rate);
    bool ready = false;

    Fixture() {
        const auto path = scratch.path() / "take.wav";
        if (!zandrel_vocrest_model::audio_file::save_wav(take(), path, zandrel_vocrest_model::SampleFormat::int16)) return;
        ready = registry::execute(session, "source.import", Value::object({{"path", Value(path.string())}})).has_value();
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// The edits of the input in the order they are given to the notes; none when it has none.
std::vector<zandrel_vocrest_model::NoteEdits> edits_of(const Value& input) {
    std::vector<zandrel_vocrest_model::NoteEdits> out;
    const Value* given = input.find("edits");
    if (given == nullptr) return out;
    const json::Array single{*given};
    for (const Value& item : given->is_array() ? given->as_array() : single)
        if (auto edits = json::from_value<zandrel_vocrest_model::NoteEdits>(item)) out.push_back(std::move(*edits));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    if (!f.ready) return 0;
    auto input = json::parse(zandrel_vocrest_fuzz::as_text(data, size));
    if (!input || !input->is_object()) return 0;

    Session session = f.session;
    auto& source = session.document.sources.front();
    const auto edits = edits_of(*input);
    if (!edits.empty()) {
        std::vector<zandrel_vocrest_model::Note>& notes = source.notes.edit();
        for (std::size_t i = 0; i < notes.size() && i < edits.size(); ++i) notes[i].edits = edits[i];
    }
    if (const Value* clip = input->find("clip"))
        if (auto read = json::from_value<zandrel_vocrest_model::Clip>(*clip); read && !session.document.tracks.empty() &&
                                                                             !session.document.tracks.front().clips.empty())
            session.document.tracks.mut(0).clips.front() = *read;
    if (const Value* length = input->find("length"))
        if (auto read = json::from_value<std::int64_t>(*length)) source.length = *read;

    const auto out = f.scratch.path() / "render.wav";
    const Value* exported = input->find("export");
    const bool as_export = exported != nullptr && exported->is_bool() && exported->as_bool();
    (void)registry::execute(session, as_export ? "export.audio" : "render", Value::object({{"out", Value(out.string())}}));
    return 0;
}
