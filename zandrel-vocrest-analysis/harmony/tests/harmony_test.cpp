// Keys and chords from notes: note chroma, key correlation, the constant-penalty Viterbi
// search with its tie rules, the key and chord tracks.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/harmony.h"

namespace {

namespace zh = zandrel_vocrest_analysis::harmony;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::TempoMap;

// 120 BPM at 48 kHz: one beat is 24000 samples.
const TempoMap tempo = TempoMap::constant(48000, 120.0);

Note note_at(double start_beat, double end_beat, int midi, float energy = 1.0f) {
    Note n;
    n.span = {static_cast<std::int64_t>(start_beat * 24000.0), static_cast<std::int64_t>(end_beat * 24000.0)};
    n.analysed.centre_cents = static_cast<float>(midi * 100);
    n.analysed.energy = energy;
    return n;
}

std::vector<const Note*> refs(const std::vector<Note>& notes) {
    std::vector<const Note*> out;
    for (const Note& n : notes) out.push_back(&n);
    return out;
}

TEST(HarmonyNotesTest, NoteChromaSplitsNotesAcrossWindowsAndCountsOnlySoundingNotes) {
    std::vector<Note> notes{note_at(1.5, 3.0, 60), note_at(2.0, 3.0, 62, 2.0f), note_at(2.0, 3.0, 64),
                            note_at(2.0, 3.0, 65), note_at(2.0, 3.0, 67)};
    notes[1].edits.gain_db = -200.0f;          // silent by its level edit
    notes[2].edits.muted = true;               // muted never counts
    notes[3].kind = NoteKind::potential;       // potential without activation: no
    notes[4].kind = NoteKind::silent;
    notes[4].edits.assignment.activated = true;   // activated: counts
    const auto chroma = zh::note_chroma(refs(notes), tempo, 0, 1.0);
    EXPECT_EQ(chroma.origin, 1.0);
    ASSERT_EQ(chroma.windows.size(), 2u);
    EXPECT_DOUBLE_EQ(chroma.windows[0][0], 0.5);
    EXPECT_DOUBLE_EQ(chroma.windows[1][0], 1.0);
    EXPECT_EQ(chroma.windows[1][2], 0.0);
    EXPECT_EQ(chroma.windows[1][4], 0.0);
    EXPECT_EQ(chroma.windows[1][5], 0.0);
    EXPECT_DOUBLE_EQ(chroma.windows[1][7], 1.0);
    // The offset moves the notes before they become beats.
    EXPECT_EQ(zh::note_chroma(refs(notes), tempo, 24000, 1.0).origin, 2.0);
    EXPECT_TRUE(zh::note_chroma({}, tempo, 0, 1.0).windows.empty());
    EXPECT_TRUE(zh::analyse_keys({}, tempo, 0, false, {}).empty());
    EXPECT_TRUE(zh::analyse_chords({}, tempo, 0, {}).empty());
    EXPECT_TRUE(zh::note_chroma(refs(notes), tempo, 0, 0.0).windows.empty());
}

TEST(HarmonyNotesTest, KeyCorrelationAndProfiles) {
    const zh::Profile major = zh::mode_profile(zh::KeyProfile::krumhansl, KeyMode::major);
    EXPECT_EQ(major[0], 6.35);
    EXPECT_EQ(zh::mode_profile(zh::KeyProfile::temperley, KeyMode::minor)[3], 4.5);
    // Dorian reads the major profile from its second degree.
    EXPECT_EQ(zh::mode_profile(zh::KeyProfile::krumhansl, KeyMode::dorian)[0], major[2]);
    zh::Chroma g_major;
    for (std::size_t j = 0; j < 12; ++j) g_major[j] = major[(j + 12 - 7) % 12];
    EXPECT_NEAR(zh::key_corr(g_major, major, 7), 1.0, 1e-12);
    EXPECT_LT(zh::key_corr(g_major, major, 0), 1.0);
    zh::Chroma flat;
    flat.fill(2.0);
    EXPECT_EQ(zh::key_corr(flat, major, 0), 0.0);
    EXPECT_EQ(zh::key_candidates(true).size(), 84u);
    EXPECT_EQ(zh::key_candidates(false)[3].mode, KeyMode::minor);
}

TEST(HarmonyNotesTest, ViterbiChangesOnlyWhenThePenaltyIsPaidAndKeepsItsTieRules) {
    const std::vector<std::vector<double>> scores{{1.0, 0.0}, {0.0, 0.5}, {0.0, 0.5}, {1.0, 0.0}};
    // Two rows of 0.5 advantage pay for a change costing 0.2 (there and back) but not 0.8.
    EXPECT_EQ(zh::viterbi_constant_penalty(scores, 0.8), (std::vector<std::size_t>{0, 0, 0, 0}));
    EXPECT_EQ(zh::viterbi_constant_penalty(scores, 0.2), (std::vector<std::size_t>{0, 1, 1, 0}));
    // Ties: the end state is the last best; changes come from the first best of the row before.
    const std::vector<std::vector<double>> even{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    EXPECT_EQ(zh::viterbi_constant_penalty(even, 1.0), (std::vector<std::size_t>{2, 2}));
    const std::vector<std::vector<double>> jump{{0.0, 3.0, 3.0}, {5.0, 0.0, 0.0}};
    EXPECT_EQ(zh::viterbi_constant_penalty(jump, 1.0), (std::vector<std::size_t>{1, 0}));
    EXPECT_TRUE(zh::viterbi_constant_penalty({}, 1.0).empty());
}

TEST(HarmonyNotesTest, KeysOfAMelodyAndTheTieRulesOfSilenceAndChurchModes) {
    // A C major melody leaning on its tonic triad, sixteen beats.
    const int degrees[] = {60, 64, 67, 65, 64, 62, 60, 67, 72, 71, 69, 67, 65, 64, 62, 60};
    std::vector<Note> melody;
    for (int i = 0; i < 16; ++i) melody.push_back(note_at(i, i + 1, degrees[i]));
    const zh::HarmonyConfig config;
    EXPECT_EQ(zh::analyse_keys(refs(melody), tempo, 0, false, config),
              (std::vector<KeySpan>{{0.0, 16.0, 0, KeyMode::major}}));
    // Church modes share the rotated major profile, so the end-state rule picks the last of
    // them, the Locrian on the seventh degree.
    EXPECT_EQ(zh::analyse_keys(refs(melody), tempo, 0, true, config),
              (std::vector<KeySpan>{{0.0, 16.0, 11, KeyMode::locrian}}));
    // Nothing sounding: every candidate scores 0, so the last one, B minor, for the whole range.
    std::vector<Note> muted = melody;
    for (Note& n : muted) n.edits.muted = true;
    std::vector<Note> longer = muted;
    longer.push_back(note_at(20, 40, 60));
    longer.back().edits.muted = true;
    EXPECT_EQ(zh::analyse_keys(refs(longer), tempo, 0, false, config),
              (std::vector<KeySpan>{{0.0, 48.0, 11, KeyMode::minor}}));
}

TEST(HarmonyNotesTest, ChordTrackFollowsTheNotesAndLeavesGapsWhereItIsQuiet) {
    std::vector<Note> notes;
    for (int midi : {60, 64, 67}) notes.push_back(note_at(0, 2, midi));
    for (int midi : {65, 69, 72}) notes.push_back(note_at(2, 4, midi));
    // A quiet beat, then C major again.
    notes.push_back(note_at(4, 5, 60, 0.001f));
    for (int midi : {60, 64, 67}) notes.push_back(note_at(5, 6, midi));
    zh::HarmonyConfig config;
    const auto spans = zh::analyse_chords(refs(notes), tempo, 0, config);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].chord, (Chord{0, ChordQuality::major, {}}));
    EXPECT_EQ(spans[0].start_beat, 0.0);
    EXPECT_EQ(spans[0].end_beat, 2.0);
    EXPECT_EQ(spans[1].chord, (Chord{5, ChordQuality::major, {}}));
    EXPECT_EQ(spans[1].end_beat, 4.0);
    EXPECT_EQ(spans[2].chord, (Chord{0, ChordQuality::major, {}}));
    EXPECT_EQ(spans[2].start_beat, 5.0);
    EXPECT_EQ(spans[0].alternatives.size(), 3u);
    config.alternatives = 0;
    EXPECT_TRUE(zh::analyse_chords(refs(notes), tempo, 0, config)[0].alternatives.empty());
}

TEST(HarmonyNotesTest, SilentNotesGiveTheLastChordCandidateWithTheFirstAsAlternatives) {
    std::vector<Note> notes{note_at(0, 3, 60)};
    notes[0].edits.muted = true;
    const auto spans = zh::analyse_chords(refs(notes), tempo, 0, zh::HarmonyConfig{});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].start_beat, 0.0);
    EXPECT_EQ(spans[0].end_beat, 3.0);
    EXPECT_EQ(spans[0].chord, (Chord{11, ChordQuality::minor_major7, {}}));
    EXPECT_EQ(spans[0].alternatives, (std::vector<Chord>{{0, ChordQuality::major, {}},
                                                         {0, ChordQuality::minor, {}},
                                                         {0, ChordQuality::diminished, {}}}));
}

TEST(HarmonyNotesTest, TemplateScoreIsTheCosineWithTheRootWeighted) {
    zh::Chroma c{};
    c[0] = 1.2;
    c[4] = 1.0;
    c[7] = 1.0;
    EXPECT_NEAR(zh::template_score(c, Chord{0, ChordQuality::major, {}}), 1.0, 1e-12);
    EXPECT_LT(zh::template_score(c, Chord{4, ChordQuality::minor, {}}), 0.9);
    EXPECT_EQ(zh::template_score(zh::Chroma{}, Chord{}), 0.0);
    // A slash chord adds its bass as a fourth tone.
    c[2] = 1.0;
    EXPECT_NEAR(zh::template_score(c, Chord{0, ChordQuality::major, std::uint8_t{2}}), 1.0, 1e-12);
}

}  // namespace
