// Note names: nearest and scale-aware naming, the reference pitch, which notes are named, the
// offset preference on a source's own tuning grid, and the scales that give a preference.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_commands/names.h"

namespace {

namespace nm = zandrel_vocrest_commands::names;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::PitchNaming;
using zandrel_vocrest_model::Scale;

Note note(std::uint64_t id, double centre, std::int64_t start = 0) {
    Note n;
    n.id = id;
    n.span = {start, start + 24000};
    n.analysed.centre_cents = static_cast<float>(centre);
    n.analysed.energy = 1.0f;
    n.analysed.plausibility = 1.0f;
    return n;
}

// A session with one source (id 1) holding the notes, named by `naming`.
Session session_with(std::vector<Note> notes, PitchNaming naming = PitchNaming::nearest) {
    Session s = Session::make(48000);
    zandrel_vocrest_model::Source source;
    source.id = 1;
    source.sample_rate = 48000;
    source.notes = std::move(notes);
    s.document.sources.push_back(std::move(source));
    s.document.prefs.pitch_naming = naming;
    return s;
}

Scale c_major() {
    const std::int32_t steps[] = {0, 2, 4, 5, 7, 9, 11};
    return Scale::from_semitones("C major", 0, steps);
}

TEST(NamesTest, NearestAndScaleAwareNaming) {
    Session s = session_with({note(1, 6949.0), note(2, 6951.0), note(3, 6700.0)});
    const auto plain = nm::note_names(s);
    EXPECT_EQ(plain.at(1), 69);
    EXPECT_EQ(plain.at(2), 70);
    EXPECT_EQ(plain.at(3), 67);
    // Floor names alike.
    s.document.prefs.pitch_naming = PitchNaming::floor;
    EXPECT_EQ(nm::note_names(s), plain);

    Session scaled = session_with({note(1, 6550.0), note(2, 7150.0)});
    scaled.document.scale = c_major();
    const auto names = nm::note_names(scaled);
    EXPECT_EQ(names.at(1), 65);   // F, the neighbour in the scale
    EXPECT_EQ(names.at(2), 72);   // B and C both in the scale: the nearest, half way goes up

    // 442 Hz: names measured from about 7.85 cents up.
    Session sharp = session_with({note(1, 6954.0), note(2, 6958.0)});
    sharp.document.reference_pitch = 442.0;
    EXPECT_EQ(nm::note_names(sharp).at(1), 69);
    EXPECT_EQ(nm::note_names(sharp).at(2), 70);
}

TEST(NamesTest, OnlySoundingNotesAreNamedAndImplausibleOnesDoNotFitTheScale) {
    std::vector<Note> notes{note(1, 6000.0), note(2, 6200.0), note(3, 6400.0), note(4, 6500.0)};
    notes[0].edits.muted = true;
    notes[1].kind = NoteKind::potential;
    notes[2].kind = NoteKind::silent;
    notes[3].kind = NoteKind::potential;
    notes[3].edits.assignment.activated = true;
    const auto names = nm::note_names(session_with(notes));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.at(4), 65);

    // C D E F A fit C major: a centre just past half way from F to F# is still F...
    std::vector<Note> phrase{note(1, 6000.0), note(2, 6200.0), note(3, 6400.0), note(4, 6500.0), note(5, 6900.0),
                             note(6, 6552.0)};
    EXPECT_EQ(nm::note_names(session_with(phrase)).at(6), 65);
    // ... but when the notes that make the phrase are implausible no scale is fitted, and the
    // nearest rule names it; they are still named themselves.
    for (std::size_t i = 0; i < 5; ++i) phrase[i].analysed.plausibility = 0.0f;
    EXPECT_EQ(nm::note_names(session_with(phrase)).at(6), 66);
    EXPECT_EQ(nm::note_names(session_with(phrase)).size(), 6u);
}

TEST(NamesTest, OffsetNamingUsesTheSourcesTuningGrid) {
    // A source sung 30 cents flat throughout.
    std::vector<Note> notes;
    for (int i = 0; i < 10; ++i) notes.push_back(note(static_cast<std::uint64_t>(i + 1), 6870.0 + (i % 3) * 200.0, i * 48000));
    Session s = session_with(notes, PitchNaming::offset);
    zandrel_vocrest_model::Analysis analysis;
    analysis.frames.sample_rate = 48000;
    analysis.frames.hop = 480;
    s.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    ASSERT_TRUE(nm::source_tuning(s, 1));
    EXPECT_NEAR(*nm::source_tuning(s, 1), -30.0, 1e-3);
    EXPECT_NEAR(nm::naming_offset(s, 1), -30.0, 1e-3);
    EXPECT_EQ(nm::sung_names(s, 1).at(1), 69);
    EXPECT_EQ(nm::note_names(s).at(1), 69);
    // An edit of +100 cents names the next semitone.
    auto edited = s;
    edited.document.sources[0].notes = [&] {
        std::vector<Note> changed(notes);
        changed[0].edits.pitch_offset_cents = 100.0f;
        return changed;
    }();
    EXPECT_EQ(nm::note_names(edited).at(1), 70);
    // Unknown sources, and sources without an analysis.
    EXPECT_TRUE(nm::sung_names(s, 9).empty());
    EXPECT_FALSE(nm::source_tuning(s, 9));
    EXPECT_EQ(nm::naming_offset(s, 9), 0.0);
    EXPECT_FALSE(nm::source_tuning(session_with({}), 1));
    EXPECT_TRUE(nm::sung_names(session_with({}), 1).empty());
}

TEST(NamesTest, ScalesThatGivePreference) {
    EXPECT_FALSE(nm::scale_classes(Scale{}));
    const auto classes = nm::scale_classes(c_major());
    ASSERT_TRUE(classes);
    EXPECT_TRUE((*classes)[5]);
    EXPECT_FALSE((*classes)[6]);
    Scale tritave = c_major();
    tritave.period_cents = 1902.0;
    EXPECT_FALSE(nm::scale_classes(tritave));
    Scale open = c_major();
    open.non_cyclic = true;
    EXPECT_FALSE(nm::scale_classes(open));
    // A tonic offset moves the steps: D major through tonic 0 and 200 cents.
    Scale shifted = c_major();
    shifted.tonic_offset_cents = 200.0;
    EXPECT_TRUE((*nm::scale_classes(shifted))[6]);
}

}  // namespace
