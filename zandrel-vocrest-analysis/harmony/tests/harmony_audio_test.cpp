// Keys and chords from audio chroma: one-voice share, note chroma on the frame grid and its
// blend, smoothing, the vocabulary and frame scores, chord runs on the beat grid with snapping,
// chord evidence for keys, and the whole path on rendered triads.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_analysis/harmony_audio.h"

namespace {

namespace ha = zandrel_vocrest_analysis::harmony_audio;
namespace zh = zandrel_vocrest_analysis::harmony;
using ha::Chroma;
using ha::FrameChroma;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::TempoMap;

// 120 BPM at 48 kHz: 24000 samples a beat; a hop of 4800 samples is 0.2 beats.
const TempoMap tempo = TempoMap::constant(48000, 120.0);

Chroma triad(int root, bool minor, double level = 1.0) {
    Chroma c{};
    for (int step : {0, minor ? 3 : 4, 7}) c[static_cast<std::size_t>((root + step) % 12)] = level;
    return c;
}

// Frames on a 4800-sample grid with the given chroma, all equally loud unless quiet.
FrameChroma frames_of(const std::vector<Chroma>& chroma, const std::vector<std::size_t>& quiet = {}) {
    FrameChroma f;
    f.hop = 4800;
    for (std::size_t k = 0; k < chroma.size(); ++k) {
        f.positions.push_back(k * 4800);
        f.chroma.push_back(chroma[k]);
        f.bass.push_back(Chroma{});
        f.lowest.push_back(Chroma{});
        f.energy.push_back(1.0);
        f.sounding.push_back(3);
    }
    for (std::size_t k : quiet) f.energy[k] = 0.0;
    return f;
}

// Template scoring only, without a key and with a change penalty on the template's scale:
// decoding follows the chroma directly.
zh::HarmonyConfig template_only() {
    zh::HarmonyConfig c;
    c.audio_change_penalty = 0.5;
    c.template_weight = 1.0;
    c.chord_model_weight = 0.0;
    c.key_prior_weight = 0.0;
    c.smoothing_frames = 0;
    return c;
}

TEST(HarmonyAudioTest, MonophonicShareCountsLoudSoundingFramesWithOnePitch) {
    FrameChroma f = frames_of(std::vector<Chroma>(5, triad(0, false)));
    f.sounding = {1, 1, 3, 0, 1};
    f.energy = {1.0, 1.0, 1.0, 1.0, 0.001};
    EXPECT_DOUBLE_EQ(ha::monophonic_share(f, 0.02), 2.0 / 3.0);
    EXPECT_EQ(ha::monophonic_share(FrameChroma{}, 0.02), 0.0);
}

TEST(HarmonyAudioTest, NoteFrameChromaAddsEachCellsShareOfTheNote) {
    const FrameChroma f = frames_of(std::vector<Chroma>(4, Chroma{}));
    Note n;
    n.analysed.centre_cents = 6700.0f;
    n.analysed.energy = 2.0f;
    n.span = {2400, 2400 + 7200};   // the whole cell of frame 1 and half of frame 2
    Note muted = n;
    muted.edits.muted = true;
    Note late = n;
    late.span = {40000, 50000};
    const std::vector<const Note*> notes{&n, &muted, &late};
    const auto frames = ha::note_frame_chroma(notes, f);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][7], 0.0);
    EXPECT_DOUBLE_EQ(frames[1][7], 2.0);
    EXPECT_DOUBLE_EQ(frames[2][7], 1.0);
    EXPECT_EQ(frames[3][7], 0.0);
}

TEST(HarmonyAudioTest, BlendMixesNormalisedChromaOnlyWhereNotesSound) {
    const FrameChroma f = frames_of({triad(0, false, 2.0), triad(0, false, 2.0), triad(0, false)});
    std::vector<Chroma> notes(2, Chroma{});
    notes[0][2] = 5.0;
    const auto plain = ha::blend_chroma(f, notes, 0.0);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_DOUBLE_EQ(plain[0][0], 1.0 / 3.0);
    const auto mixed = ha::blend_chroma(f, notes, 0.5);
    EXPECT_DOUBLE_EQ(mixed[0][0], 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(mixed[0][2], 0.5);
    EXPECT_EQ(mixed[1], plain[1]);
}

TEST(HarmonyAudioTest, SmoothingAveragesAShorterWindowAtTheEnds) {
    std::vector<Chroma> frames(4, Chroma{});
    for (std::size_t k = 0; k < 4; ++k) frames[k][0] = static_cast<double>(k);
    const auto s = ha::smoothed(frames, 1);
    EXPECT_DOUBLE_EQ(s[0][0], 0.5);
    EXPECT_DOUBLE_EQ(s[1][0], 1.0);
    EXPECT_DOUBLE_EQ(s[3][0], 2.5);
    EXPECT_EQ(ha::smoothed(frames, 0), frames);
    EXPECT_DOUBLE_EQ(ha::smoothed(frames, 100)[0][0], 1.5);
}

TEST(HarmonyAudioTest, VocabularyAndSeventhReadings) {
    zh::HarmonyConfig config = template_only();
    config.audio_qualities = {ChordQuality::major, ChordQuality::minor, ChordQuality::dominant7};
    const auto vocabulary = ha::vocabulary(config);
    ASSERT_EQ(vocabulary.size(), 36u);
    EXPECT_EQ(vocabulary[2], (Chord{0, ChordQuality::dominant7, {}}));
    EXPECT_EQ(vocabulary[3], (Chord{1, ChordQuality::major, {}}));
    // C7 in the chroma: the C major triad borrows the dominant-seventh fit when the penalty is
    // 0 and scores by its own template with a negative penalty.
    Chroma c7 = triad(0, false);
    c7[10] = 1.0;
    const FrameChroma f = frames_of({c7});
    config = template_only();
    config.seventh_penalty = 0.0;
    const double borrowed = ha::decode_chords(f.chroma, f, std::nullopt, config).scores[0][0];
    config.seventh_penalty = -1.0;
    const double own = ha::decode_chords(f.chroma, f, std::nullopt, config).scores[0][0];
    EXPECT_NEAR(borrowed, zh::template_score(c7, Chord{0, ChordQuality::dominant7, {}}), 1e-12);
    EXPECT_NEAR(own, zh::template_score(c7, Chord{0, ChordQuality::major, {}}), 1e-12);
    EXPECT_GT(borrowed, own);
    // No vocabulary: nothing to decode, nothing to report.
    config.audio_qualities.clear();
    EXPECT_TRUE(ha::decode_refined(f.chroma, f, config).path.empty());
    EXPECT_TRUE(ha::analyse_chords_audio(f, f.chroma, tempo, 0, false, config).empty());
}

TEST(HarmonyAudioTest, ChordRunsStartAtZeroOrHalfAHopBeforeAndSnapWithinTheTolerance) {
    std::vector<Chroma> chroma(9, triad(0, false));
    for (int k = 0; k < 10; ++k) chroma.push_back(triad(5, false));
    const FrameChroma f = frames_of(chroma);
    const zh::HarmonyConfig config = template_only();
    const auto plain = ha::analyse_chords_audio(f, f.chroma, tempo, 0, false, config);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].start_beat, 0.0);
    EXPECT_DOUBLE_EQ(plain[0].end_beat, 1.7);     // frame 8 at 1.6 plus half a hop
    EXPECT_DOUBLE_EQ(plain[1].start_beat, 1.7);
    EXPECT_DOUBLE_EQ(plain[1].end_beat, 3.7);
    EXPECT_EQ(plain[0].chord, (Chord{0, ChordQuality::major, {}}));
    EXPECT_EQ(plain[1].chord, (Chord{5, ChordQuality::major, {}}));
    EXPECT_EQ(plain[0].alternatives.size(), 3u);
    // 1.7 is 0.3 from a beat and stays; with a wider tolerance it snaps to 2.
    const auto snapped = ha::analyse_chords_audio(f, f.chroma, tempo, 0, true, config);
    EXPECT_DOUBLE_EQ(snapped[0].end_beat, 1.7);
    zh::HarmonyConfig wide = config;
    wide.snap_tolerance_beats = 0.35;
    EXPECT_EQ(ha::analyse_chords_audio(f, f.chroma, tempo, 0, true, wide)[0].end_beat, 2.0);
    // The offset moves every border.
    EXPECT_DOUBLE_EQ(ha::analyse_chords_audio(f, f.chroma, tempo, 24000, false, config)[0].start_beat, 1.0);
}

TEST(HarmonyAudioTest, QuietFrameSplitsARunUnlessTheSnappedBordersMeet) {
    std::vector<Chroma> chroma(20, triad(7, true));
    const FrameChroma f = frames_of(chroma, {10});
    const zh::HarmonyConfig config = template_only();
    const auto apart = ha::analyse_chords_audio(f, f.chroma, tempo, 0, false, config);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_DOUBLE_EQ(apart[0].end_beat, 1.9);
    EXPECT_DOUBLE_EQ(apart[1].start_beat, 2.1);
    // Snapped, 1.9 and 2.1 both become beat 2, and the spans merge.
    const auto merged = ha::analyse_chords_audio(f, f.chroma, tempo, 0, true, config);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].start_beat, 0.0);
    EXPECT_EQ(merged[0].end_beat, 4.0);
}

TEST(HarmonyAudioTest, ChordEvidenceForAKey) {
    std::vector<Chroma> chroma;
    for (int k = 0; k < 4; ++k) chroma.push_back(triad(0, false));
    for (int k = 0; k < 4; ++k) chroma.push_back(triad(7, false));
    const FrameChroma f = frames_of(chroma);
    zh::HarmonyConfig config = template_only();
    const ha::Decoded decoded = ha::decode_chords(f.chroma, f, std::nullopt, config);
    const std::vector<std::size_t> all{0, 1, 2, 3, 4, 5, 6, 7};
    const double c_major = ha::chord_key_score(decoded, 0, KeyMode::major, all, config);
    // Key table: the mean of ln P(key | triad), weighted.
    const auto& table = config.key_table.log_prob;
    EXPECT_NEAR(c_major, 0.8 * (table[0] + table[14]) / 2.0, 1e-12);
    EXPECT_GT(c_major, ha::chord_key_score(decoded, 6, KeyMode::major, all, config));
    EXPECT_EQ(ha::chord_key_score(decoded, 0, KeyMode::dorian, all, config), 0.0);
    // A table of the wrong length gives no evidence; without a table the function weights
    // give ln(w + 0.02) on average.
    config.key_table.log_prob.pop_back();
    EXPECT_EQ(ha::chord_key_score(decoded, 0, KeyMode::major, all, config), 0.0);
    config.key_table.weight = 0.0;
    EXPECT_NEAR(ha::chord_key_score(decoded, 0, KeyMode::major, all, config),
                0.2 * (std::log(1.02) + std::log(0.82)) / 2.0, 1e-12);
    // Key chroma: each frame's tones take key_chord_weight of the frame.
    const auto kc = ha::key_chroma(f.chroma, decoded, config);
    ASSERT_EQ(kc.size(), 8u);
    EXPECT_NEAR(kc[0][0], 0.5 / 3.0 + 0.5 / 3.0, 1e-12);
}

// Rendered triads with four harmonics, one chord every two beats at 120 BPM, 44.1 kHz.
std::vector<float> render_progression(const std::vector<std::pair<int, bool>>& chords, std::uint32_t rate) {
    const std::size_t per_chord = rate;   // two beats at 120 BPM
    std::vector<float> out(per_chord * chords.size(), 0.0f);
    for (std::size_t c = 0; c < chords.size(); ++c) {
        const auto [root, minor] = chords[c];
        for (int step : {0, minor ? 3 : 4, 7, 12}) {
            const double midi = 48 + root + step;
            const double f0 = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
            for (std::size_t i = 0; i < per_chord; ++i) {
                const double t = static_cast<double>(i) / rate;
                const double envelope = std::min(1.0, t * 50.0) * std::exp(-1.5 * t);
                for (int h = 1; h <= 4; ++h)
                    out[c * per_chord + i] +=
                        static_cast<float>(0.08 / h * envelope * std::sin(2.0 * std::numbers::pi * f0 * h * t));
            }
        }
    }
    return out;
}

TEST(HarmonyAudioTest, RenderedProgressionGivesItsChordsAndKey) {
    // I IV V I vi IV V I in G major.
    const std::vector<std::pair<int, bool>> progression{{7, false}, {0, false}, {2, false}, {7, false},
                                                        {4, true},  {0, false}, {2, false}, {7, false}};
    const std::uint32_t rate = 44100;
    const auto audio = render_progression(progression, rate);
    const zh::HarmonyConfig config;
    const auto frames = zandrel_vocrest_analysis::chroma::audio_chroma(audio, rate, config.chroma);
    const TempoMap map = TempoMap::constant(rate, 120.0);
    const auto chroma = ha::blend_chroma(frames, std::vector<Chroma>(frames.size()), 0.0);
    const auto spans = ha::analyse_chords_audio(frames, chroma, map, 0, true, config);
    // Every chord's middle beat lies in a span of that chord.
    for (std::size_t c = 0; c < progression.size(); ++c) {
        const double middle = 2.0 * static_cast<double>(c) + 1.0;
        const Chord expected{static_cast<std::uint8_t>(progression[c].first),
                             progression[c].second ? ChordQuality::minor : ChordQuality::major, {}};
        bool found = false;
        for (const auto& s : spans)
            if (s.start_beat <= middle && middle < s.end_beat) found = s.chord == expected;
        EXPECT_TRUE(found) << "chord " << c;
    }
    const auto keys = ha::analyse_keys_audio(frames, chroma, map, 0, false, config);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.front().tonic, 7);
    EXPECT_EQ(keys.front().mode, KeyMode::major);
    EXPECT_EQ(ha::decoded_triads(frames, chroma, config).front(), 14u);   // G major
}

}  // namespace
