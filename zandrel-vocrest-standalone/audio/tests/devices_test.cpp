/*
 * Checks device picking, the notices and the copying of preferences with tables of inputs and
 * expected results, without opening any audio backend.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_standalone/audio.h"

namespace audio = zandrel_vocrest_standalone::audio;

namespace {

TEST(PickDeviceTest, ExactThenLooseMatchInListOrder) {
    struct Case {
        std::vector<std::string> names;
        std::string wanted;
        std::optional<std::size_t> index;
    };
    // The first row needs the exact pass to come before the loose one, the second needs trimming
    // and case folding, and the third takes the earlier of two loose matches. The last row passes
    // only where the C.UTF-8 locale exists, as "É" is beyond ASCII.
    const Case cases[] = {
        {{"Speakers 2", "Speakers"}, "Speakers", 1},
        {{"Built-in Output", "USB Audio"}, "  built-in ", 0},
        {{"USB Mic A", "USB Mic B"}, "usb", 0},
        {{"Studio Monitors"}, "Headphones", std::nullopt},
        {{"Studio Monitors"}, "   ", std::nullopt},
        {{}, "Speakers", std::nullopt},
        {{"ÉCOUTEURS Pro"}, "écouteurs", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::pick_device(c.names, c.wanted), c.index) << c.wanted;
}

TEST(NotesForTest, NoticesOfOneDirection) {
    // Every outcome below is held against these 48000 Hz and 512 frames.
    const audio::AudioSettings settings{"", "", "", 48000, 512};
    const std::vector<std::string> names{"Studio Monitors"};
    const std::optional<std::string> chosen = "Studio Monitors";
    struct Case {
        std::string wanted;
        std::optional<std::string> chosen;
        audio::StreamOutcome outcome;
        std::vector<std::string> notes;
    };
    // An outcome reads opened, buffer refused, rate. The row that did not open also has a refused
    // buffer and another rate, yet expects a single notice.
    const Case cases[] = {
        {"Headphones", chosen, {true, false, 48000},
         {"Output device \"Headphones\" was not found, so Studio Monitors is used."}},
        {"  ", chosen, {true, false, 48000}, {}},
        {"studio", chosen, {true, false, 44100},
         {"Output device Studio Monitors does not support 48000 Hz and runs at 44100 Hz."}},
        {"", chosen, {false, true, 44100}, {"Output device Studio Monitors could not be opened, so there is no output audio."}},
        {"", chosen, {true, true, 48000},
         {"Output device Studio Monitors refused a buffer of 512 frames and runs at its default buffer size."}},
        {"Headphones", std::nullopt, {false, false, 0}, {"There is no output device."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio::notes_for("Output", c.wanted, names, c.chosen, c.outcome, settings), c.notes) << c.wanted;
}

TEST(AudioSettingsTest, FromPreferencesCopiesTheFiveFields) {
    zandrel_vocrest_commands::prefs::Preferences prefs;
    // The values all differ, so two swapped fields would fail the comparison.
    prefs.audio_host = "JACK";
    prefs.audio_device = "system";
    prefs.input_device = "mic";
    prefs.sample_rate = 44100;
    prefs.buffer_size = 256;
    EXPECT_EQ(audio::AudioSettings::from_prefs(prefs), (audio::AudioSettings{"JACK", "system", "mic", 44100, 256}));
    // The 48000 and 512 come from the defaults of Preferences, as from_prefs adds none of its own.
    EXPECT_EQ(audio::AudioSettings::from_prefs({}), (audio::AudioSettings{"", "", "", 48000, 512}));
}

}  // namespace
