// Tails and potential notes: the tail rule, the octave evidence of harmonic tones, the pitch
// read at the frame of each window, and cancellation between batches.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "zandrel_vocrest_analysis/assign.h"

namespace za = zandrel_vocrest_analysis;
using za::assign::AssignConfig;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;

namespace {

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 120;   // the default 2.5 ms analysis hop

/// Harmonics 1 to 8 of `hz`, and optionally components halfway between them.
std::vector<float> tone(double hz, double seconds, bool half_integer, std::size_t lead_samples = 0) {
    std::vector<float> out(lead_samples + static_cast<std::size_t>(seconds * rate), 0.0f);
    for (std::size_t i = lead_samples; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2.0 * std::numbers::pi * hz * h * t) / h;
        if (half_integer)
            for (int h = 1; h <= 8; ++h) v += 0.5 * std::sin(2.0 * std::numbers::pi * hz * (h - 0.5) * t) / h;
        out[i] = static_cast<float>(0.2 * v);
    }
    return out;
}

Note note_at(double hz, std::int64_t start, std::int64_t end) {
    Note n;
    n.id = 1;
    n.span = {start, end};
    n.analysed.centre_cents = static_cast<float>(6900.0 + 1200.0 * std::log2(hz / 440.0));
    n.analysed.frame_start = static_cast<std::uint64_t>(start / hop);
    n.analysed.curve = std::vector<float>(static_cast<std::size_t>((end - start) / hop), 0.0f);
    n.analysed.plausibility = 1.0f;
    return n;
}

std::vector<Note> potential(const std::vector<float>& audio, const std::vector<Note>& notes,
                            const AssignConfig& config = {}) {
    std::uint64_t id = 100;
    return za::assign::potential_notes({audio, rate, hop, notes}, id, config);
}

}  // namespace

TEST(PotentialNotesTest, SubharmonicEvidenceOffersTheLowerOctave) {
    const auto audio = tone(100.0, 1.0, true);
    const Note n = note_at(100.0, 0, rate);
    std::uint64_t id = 100;
    const auto found = za::assign::potential_notes({audio, rate, hop, std::vector<Note>{n}}, id, {});
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].kind, NoteKind::potential);
    EXPECT_FLOAT_EQ(found[0].analysed.centre_cents, n.analysed.centre_cents - 1200.0f);
    EXPECT_GE(found[0].analysed.plausibility, 0.5f);
    EXPECT_EQ(found[0].id, 100u);
    EXPECT_EQ(id, 100u + found.size());
    EXPECT_EQ(found[0].span, n.span);
    // At 70 Hz the octave below (35 Hz) is under the 40 Hz limit.
    const auto low = potential(tone(70.0, 1.0, true), {note_at(70.0, 0, rate)});
    for (const auto& p : low) EXPECT_GT(p.analysed.centre_cents, note_at(70.0, 0, rate).analysed.centre_cents);
    // Potential, silent and implausible notes are never candidates.
    auto passive = n;
    passive.kind = NoteKind::silent;
    auto doubtful = n;
    doubtful.analysed.plausibility = 0.0f;
    EXPECT_TRUE(potential(audio, {passive, doubtful}).empty());
}

TEST(PotentialNotesTest, WindowsReadThePitchAtTheirOwnAnalysisFrame) {
    // A clean harmonic tone late in the recording, whose stored curve is an octave low only in
    // its first frame. Read at the right frames the pitch is the tone's own, and nothing is
    // offered; read at the first frame, the even "harmonics" carry all the energy and an
    // octave-higher alternative would appear.
    const std::size_t lead = 5 * rate;
    const auto audio = tone(220.0, 1.0, false, lead);
    Note n = note_at(220.0, static_cast<std::int64_t>(lead), static_cast<std::int64_t>(lead + rate));
    n.analysed.curve[0] = -1200.0f;
    EXPECT_TRUE(potential(audio, {n}).empty());
}

TEST(PotentialNotesTest, CancellationAndZeroSteps) {
    const auto audio = tone(100.0, 1.0, true);
    const std::vector<Note> notes(3, note_at(100.0, 0, rate));
    AssignConfig config;
    config.progress_batch_notes = 1;
    std::uint64_t id = 0;
    int reports = 0;
    zandrel_vocrest_math::ProgressFn stop = [&](float) { return ++reports < 1; };
    EXPECT_FALSE(za::assign::potential_notes_with_progress({audio, rate, hop, notes}, id, config, stop));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(id, 0u);
    // A step and a batch of 0 are floored at one sample and one note.
    config.progress_batch_notes = 0;
    config.step_seconds = 0.0;
    config.window = 256;
    const std::vector<Note> one{note_at(100.0, 0, 2000)};
    EXPECT_EQ(potential(tone(100.0, 0.1, true), one, config).size(),
              potential(tone(100.0, 0.1, true), one, [] { AssignConfig c; c.window = 256; c.step_seconds = 1.0 / rate; return c; }()).size());
}

TEST(SetTailsTest, TailAfterTheLastFrameNearTheNoteEnergy) {
    zandrel_vocrest_model::Frames frames;
    frames.hop = hop;
    frames.sample_rate = rate;
    frames.rms.assign(200, 0.0f);
    for (std::size_t i = 0; i < 100; ++i) frames.rms[i] = 1.0f;
    for (std::size_t i = 100; i < 200; ++i) frames.rms[i] = 0.1f;
    std::vector<Note> notes(3);
    notes[0].span = {0, 200 * hop};
    notes[0].analysed.energy = 1.0f;
    notes[1].span = {0, 105 * hop};   // a tail of 5 frames = 12.5 ms: too short
    notes[1].analysed.energy = 1.0f;
    notes[2].span = {100 * hop, 200 * hop};   // never reaches its energy's hold level
    notes[2].analysed.energy = 5.0f;
    za::assign::set_tails(notes, frames, {});
    EXPECT_EQ(notes[0].analysed.tail, 100 * hop);
    EXPECT_FALSE(notes[1].analysed.tail);
    EXPECT_FALSE(notes[2].analysed.tail);
}

TEST(PotentialNotesTest, OddAndEvenHarmonicsAreToldApartAtAnyHarmonicCount) {
    // Equal partials at the even (or the odd) harmonics of the note's pitch up to the 18th.
    // Only the even ones are the series of the octave above, whatever number of harmonics is
    // weighed: below, at and past eight, where the harmonics are taken a group at a time.
    auto partials = [](int parity) {
        std::vector<float> out(rate, 0.0f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0.0;
            for (int h = 1; h <= 18; ++h)
                if (h % 2 == parity) v += std::sin(2.0 * std::numbers::pi * 100.0 * h * t);
            out[i] = static_cast<float>(0.05 * v);
        }
        return out;
    };
    const auto even = partials(0), odd = partials(1);
    const Note n = note_at(100.0, 0, rate);
    for (std::uint64_t harmonics : {2u, 8u, 9u, 12u, 17u}) {
        SCOPED_TRACE(harmonics);
        AssignConfig config;
        config.harmonics = harmonics;
        const auto up = potential(even, {n}, config);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_FLOAT_EQ(up[0].analysed.centre_cents, n.analysed.centre_cents + 1200.0f);
        EXPECT_TRUE(potential(odd, {n}, config).empty());
    }
}
