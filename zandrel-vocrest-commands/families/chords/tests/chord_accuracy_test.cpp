// chords.analyze on a chord progression that the triad model's training renderer makes with
// fluidsynth and a General MIDI soundfont: a held-out seed and an instrument training never
// used. Skipped where the renderer's tools are not installed.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_testing/child_process.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;

namespace fs = std::filesystem;

const fs::path renderer = fs::path(ZANDREL_VOCREST_SOURCE_DIR) / "tools/train/harmony/train_triad_model.py";
const fs::path soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// Used for the session, the source and the conversion to seconds; a different rate in the rendered
// file would shift the detected chords against the labels.
constexpr std::uint32_t rate = 44100;   // the renderer's rate

// One chord that the renderer says it played, from its label file.
struct Labelled {
    double start = 0.0;   // seconds
    double end = 0.0;
    std::string symbol;
};

zandrel_vocrest_testing::ChildResult spawn(std::string program, std::vector<std::string> args) {
    zandrel_vocrest_testing::ChildRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    return zandrel_vocrest_testing::run_child(request);
}

// The file checks come first, so no process is started when a file is missing. `command -v` is a
// shell builtin and therefore runs through `sh`; the numpy import is tried because the training
// script needs it.
bool renderer_available() {
    if (!fs::exists(soundfont) || !fs::exists("/usr/bin/python3")) return false;
    return spawn("/bin/sh", {"-c", "command -v fluidsynth"}).status == 0 &&
           spawn("/usr/bin/python3", {"-c", "import numpy"}).status == 0;
}

// The file holds bare 32-bit floats in the machine's byte order, with no header, so its size alone
// gives the number of samples. `file_size` throws if the file does not exist.
std::vector<float> read_floats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples(fs::file_size(path) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

// Expects lines of the form "chord start end root minor", so "chord 0.0 1.6 9 1" becomes Am from 0
// to 1.6 seconds. Lines with another first word or with missing fields are skipped.
std::vector<Labelled> read_labels(const fs::path& path) {
    std::ifstream in(path);
    std::vector<Labelled> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        Labelled label;
        int root = 0, minor = 0;
        if (words >> kind >> label.start >> label.end >> root >> minor && kind == "chord") {
            Chord chord;
            chord.root = static_cast<std::uint8_t>(root);
            chord.quality = minor ? ChordQuality::minor : ChordQuality::major;
            // Spelled by the same `symbol()` that names the track's chords, so the two can be
            // compared as strings.
            label.symbol = chord.symbol();
            out.push_back(label);
        }
    }
    return out;
}

/// The share of the labelled time during which the Chord Track names the labelled chord.
double symbol_accuracy(const Document& document, const std::vector<Labelled>& labels) {
    double total = 0.0, matched = 0.0;
    for (const Labelled& label : labels) {
        total += label.end - label.start;
        for (const auto& span : document.chords) {
            // Track positions are in beats and labels in seconds, so the beats go through the
            // tempo map to samples and then through the rate.
            const double start = document.tempo.beat_to_sample(span.start_beat) / rate;
            const double end = document.tempo.beat_to_sample(span.end_beat) / rate;
            // The time the two ranges share, or a negative number when they are apart. A chord on
            // 2.0 to 5.0 and a label on 1.5 to 3.5 share 1.5 seconds; without the test below,
            // distant chords of the same name would subtract from the score.
            const double overlap = std::min(end, label.end) - std::max(start, label.start);
            if (overlap > 0.0 && span.chord.symbol() == label.symbol) matched += overlap;
        }
    }
    // With no labelled time the score is 0, which avoids dividing by zero and cannot pass the
    // test.
    return total > 0.0 ? matched / total : 0.0;
}

// Renders a progression with known chords, builds a session around the audio by hand, runs the
// analysis and scores the result against the labels.
TEST(ChordAccuracyTest, HeldOutFluidsynthProgressionIsFound) {
    if (!renderer_available()) GTEST_SKIP() << "fluidsynth, its General MIDI soundfont or python3-numpy is missing";
    zandrel_vocrest_testing::TempFolder folder("zv-chords");
    // The script is given a path without an extension; the samples are read from it with `.f32`
    // added and the labels with `.labels`.
    const fs::path stem = folder.path / "take";
    // The renderer's held-out seed (training used another) and its first held-out instrument:
    // twelve chords of one key, about 20 seconds.
    const auto rendered =
        spawn("/usr/bin/python3", {renderer.string(), "--render-progression", stem.string(), "--chords", "12"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::vector<float> samples = read_floats(stem.string() + ".f32");
    const std::vector<Labelled> labels = read_labels(stem.string() + ".labels");
    // Must match the `--chords` argument. It also makes sure `labels.back()` on the next line has
    // an element to return.
    ASSERT_EQ(labels.size(), 12u);
    // The audio has to reach past the end of the last label, or part of the labelled time could
    // never be matched.
    ASSERT_GT(samples.size(), static_cast<std::size_t>(labels.back().end * rate));

    Session session = Session::make(rate);
    auto& document = session.document;
    zandrel_vocrest_model::Source source;
    // The id is taken first because the clip and the audio map below both refer to the source by
    // it.
    source.id = document.take_source_id();
    source.name = "chords";
    source.sample_rate = rate;
    source.channels = 1;
    source.length = static_cast<std::int64_t>(samples.size());
    source.algorithm = zandrel_vocrest_model::Algorithm::poly_sustain;
    zandrel_vocrest_model::Track track;
    track.id = document.take_track_id();
    // The clip takes the full length of the source with zero offsets, because `symbol_accuracy`
    // compares label times with track times without any shift.
    track.clips.push_back({source.id, 0, 0, source.length});
    document.tracks.push_back(track);
    document.sources.push_back(source);
    // The document holds only the description of the source; the samples are kept in the session
    // under the source's id.
    session.audio[source.id] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::mono(rate, samples));

    // Run without a selector, so that the source audio is analysed; no notes were added to this
    // source.
    const Value result = run(session, "chords.analyze");
    // A failed command comes back as a string holding the error text, so any string here means
    // failure.
    ASSERT_FALSE(result.is_string()) << text(result);
    const double accuracy = symbol_accuracy(document, labels);
    std::string expected;
    for (const Labelled& label : labels) expected += label.symbol + " ";
    RecordProperty("chord_symbol_accuracy", std::to_string(accuracy));
    // At least 85 % of the labelled time must carry the right symbol, which for 20 seconds leaves
    // room for about 3 seconds of late borders or wrong chords.
    EXPECT_GE(accuracy, 0.85) << "labelled " << expected << "found " << text(result["symbols"]);
}

}  // namespace
