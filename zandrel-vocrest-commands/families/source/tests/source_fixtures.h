// What the source command tests share: a sung take made in code, written as audio files in a
// fresh temporary folder, and running commands by name.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace source_fixtures {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::AudioBuffer;
namespace test_signals = zandrel_vocrest_testing::test_signals;

/// Six sung notes (A3 to E4, harmonics, slight vibrato, breaths and gaps between them), about
/// 3.4 seconds.
inline std::vector<float> sung_take(std::uint32_t rate) {
    test_signals::Signal signal;
    signal.rate = rate;
    std::mt19937 rng(7);
    for (double hz : {220.0, 246.94, 261.63, 293.66, 329.63, 261.63}) {
        test_signals::Phrase phrase;
        phrase.seconds = 0.45;
        phrase.start_hz = phrase.end_hz = hz;
        phrase.vibrato_hz = 5.0;
        phrase.vibrato_cents = 20.0;
        phrase.breath_seconds = 0.03;
        phrase.gap_seconds = 0.1;
        test_signals::append_phrase(signal, phrase, rng);
    }
    return signal.samples;
}

inline Value json(std::string_view text) { return *zandrel_vocrest_json::parse(text); }
inline std::string text(const Value& value) { return zandrel_vocrest_json::write(value); }

/// The result of a command, or its error text as a string value.
inline Value run(Session& session, std::string_view name, const Value& args) {
    auto result = registry::execute(session, name, args);
    return result ? std::move(*result) : Value("error: " + result.error().text());
}
/// The same with the arguments given as JSON text.
inline Value run(Session& session, std::string_view name, const char* args = "null") {
    return run(session, name, json(args));
}
inline Value run(Session& session, std::string_view name, const std::string& args) {
    return run(session, name, json(args));
}

/// A fresh folder under the system's temporary folder, removed afterwards, with audio files.
class AudioFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zandrel_vocrest_testing::fresh_folder("zandrel-vocrest-source");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    /// Writes `buffer` as a 16-bit WAV file named `name` in the folder; returns its path.
    std::string write_wav(const std::string& name, const AudioBuffer& buffer) const {
        const auto path = folder / name;
        EXPECT_TRUE(zandrel_vocrest_model::audio_file::save_wav(buffer, path, zandrel_vocrest_model::SampleFormat::int16));
        return path.string();
    }
    /// The sung take at `rate`, mono, as a WAV file.
    std::string sung_wav(const std::string& name, std::uint32_t rate) const {
        return write_wav(name, AudioBuffer::mono(rate, sung_take(rate)));
    }

    std::filesystem::path folder;
};

}  // namespace source_fixtures
