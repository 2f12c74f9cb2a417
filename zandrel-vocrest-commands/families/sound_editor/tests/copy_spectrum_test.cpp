// sound_editor.copy_spectrum on a measured harmonic tone whose second note is 40 dB louder.
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_model/audio_buffer.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::SoundEditorSettings;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t length = 48000;
constexpr double f0 = 187.5;   // every harmonic on a bin centre of the measuring transform

/// Four harmonics falling as 1/k; from the middle on 100 times louder.
std::vector<float> tone() {
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        double v = 0.0;
        for (int k = 1; k <= 4; ++k) v += 0.004 / k * std::cos(2.0 * std::numbers::pi * f0 * k * static_cast<double>(i) / rate);
        out[i] = static_cast<float>(i >= length / 2 ? 100.0 * v : v);
    }
    return out;
}

/// Source 1: two notes (ids 1 and 2, one on each level) with audio and an analysis of a
/// constant fundamental. Source 2: a note (id 3) with an analysis but no audio. Source 3: audio
/// but no analysis. Copies are held to 12 dB.
Session measured_session() {
    Session session = Session::make(rate);
    add_source(session, {note(1, 4096, 20480, 5400.0f), note(2, 26624, 43008, 5400.0f)});
    add_source(session, {note(3, 4096, 20480, 5400.0f)});
    add_source(session, {note(4, 4096, 20480, 5400.0f)});
    zandrel_vocrest_model::Analysis analysis;
    analysis.frames.hop = 256;
    analysis.frames.sample_rate = rate;
    analysis.frames.f0_hz.assign(length / 256 + 1, static_cast<float>(f0));
    session.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    session.document.sources[1].analysis = zandrel_vocrest_model::share(analysis);
    const auto audio =
        std::make_shared<const zandrel_vocrest_model::AudioBuffer>(zandrel_vocrest_model::AudioBuffer::mono(rate, tone()));
    session.audio[1] = audio;
    session.audio[3] = audio;
    const Value layer =
        Value::object({{"render", Value::object({{"sound", Value::object({{"spectrum_copy_limit_db", 12}})}})}});
    if (!session.push_settings_layer(layer)) std::abort();
    return session;
}

TEST(CopySpectrumTest, RefusesBeforeMeasuring) {
    Session session = measured_session();
    session.document.selection = {};
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {R"({"area": "bass", "source": 99})", "invalid arguments: bad area bass"},
        {"null", "no notes selected"},
        {R"({"notes": [77]})", "no notes selected"},
        {R"({"source": 9})", "invalid arguments: no source"},
        {R"({"notes": [3]})", "the source audio is not loaded"},
        {R"({"notes": [4]})", "the source has no analysis"},
        {R"({"source": 1})", "the selected notes have no measured spectrum"},
        {R"({"area": null})", "invalid arguments: sound_editor.copy_spectrum: invalid type: null, expected a string"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(text(run(session, "sound_editor.copy_spectrum", row.args)), "\"error: " + std::string(row.error) + "\"");
    }
    EXPECT_TRUE(session.undo_stack.empty());
}

TEST(CopySpectrumTest, TheLouderNoteSetsItsAreaWithinTheLimit) {
    Session session = measured_session();
    SoundEditorSettings& sound = session.document.sources[0].sound;
    sound.below_db = -3.0f;
    sound.eq_below_db = -4.0f;
    session.document.selection = {2};
    // The louder note lies 20 dB over the mean of both, held to 12.
    EXPECT_EQ(text(run(session, "sound_editor.copy_spectrum")), R"({"area":"harmonics","notes":1,"source":1})");
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(sound.harmonics_db[k], 12.0f) << k;
    EXPECT_EQ(sound.below_db, -3.0f);

    EXPECT_EQ(text(run(session, "sound_editor.copy_spectrum", R"({"notes": [2, 3], "area": "lo"})")),
              R"({"area":"lo","notes":1,"source":1})");
    EXPECT_EQ(sound.lo_register_db[1], 12.0f);
    ASSERT_TRUE(session.push_settings_layer(
        Value::object({{"render", Value::object({{"sound", Value::object({{"spectrum_copy_limit_db", 40}})}})}})));
    EXPECT_EQ(text(run(session, "sound_editor.copy_spectrum", R"({"area": "eq", "notes": [1]})")),
              R"({"area":"eq","notes":1,"source":1})");
    EXPECT_NEAR(sound.eq_db[11], -20.0f, 0.05f);   // harmonic 1, 187.5 Hz, is alone in band 11
    EXPECT_EQ(sound.eq_db[0], 0.0f);
    EXPECT_EQ(sound.eq_below_db, -4.0f);

    // A list made short through `set` is refused and nothing changes.
    run(session, "sound_editor.set", R"({"sources": [1], "settings": {"hi_register_db": [1, 2]}})");
    const Document before = session.document;
    EXPECT_EQ(text(run(session, "sound_editor.copy_spectrum", R"({"area": "hi"})")),
              R"("error: invalid arguments: bad index")");
    EXPECT_EQ(session.document.sources, before.sources);
    run(session, "edit.undo");
    EXPECT_EQ(session.document.sources[0].sound.hi_register_db.size(), 64u);
    run(session, "edit.undo");
    EXPECT_EQ(session.document.sources[0].sound.eq_db[11], 0.0f);
}

}  // namespace
