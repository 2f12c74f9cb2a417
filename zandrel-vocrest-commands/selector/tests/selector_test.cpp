/*
 * Checks how selector texts are turned into note ids, against small documents built in memory. The
 * helpers build notes, sources and a shared two-track fixture, and resolve_text flattens a result
 * or its error into one string, so a table row needs just a text and the expected output. The
 * tests cover matching clauses, tie order, refused clauses, the defaults used without a text,
 * potential notes and semitone rounding. Each test builds its own document, so edits made in one
 * do not reach another.
 */
#include "zandrel_vocrest_commands/selector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;
using Ids = std::vector<std::uint64_t>;

// The span is in samples of the note's own source, not of the project, and the centre is in cents,
// so 6900 is semitone 69. Everything else keeps the defaults of Note.
Note note(std::uint64_t id, std::int64_t start, std::int64_t end, float centre) {
    Note n;
    n.id = id;
    n.span = SampleSpan{start, end};
    n.analysed.centre_cents = centre;
    return n;
}

zandrel_vocrest_model::Source source(std::uint32_t id, std::vector<Note> notes) {
    zandrel_vocrest_model::Source made;
    made.id = id;
    made.notes = std::move(notes);
    return made;
}

// Two sources at 48 kHz: source 1 on track 1 from project sample 0, source 2 on track 2 placed
// so that its sample 0 lies at project sample 1000.
Document two_sources() {
    Document document = Document::make(48000);
    // In project time the starts are 100 and 300 for notes 1 and 3, 1000 for both 4 and 5, and
    // 48000 for 2. Note 2 is stored before note 3 but starts later, which tells project order from
    // stored order.
    document.sources = {
        source(1, {note(1, 100, 200, 6900.0f), note(2, 48000, 96000, 6000.0f), note(3, 300, 400, 6949.9f)}),
        source(2, {note(4, 0, 50, 6950.0f), note(5, 0, 100, 6000.0f)})};
    zandrel_vocrest_model::Track one;
    one.id = 1;
    one.clips = {Clip{1, 0, 0, 200000}};
    zandrel_vocrest_model::Track two;
    two.id = 2;
    // The clip is placed at project sample 1000, so note 5, at 0 to 100 in its source, covers 1000
    // to 1100.
    two.clips = {Clip{2, 1000, 0, 100}};
    document.tracks = {one, two};
    return document;
}

// An error comes back as its message, while a valid selector that matches nothing gives an empty
// string. An expected "" therefore also asserts that the text was accepted.
std::string resolve_text(const Document& document, std::string_view text) {
    auto ids = selector::resolve(document, text);
    if (!ids) return ids.error().text();
    std::string out;
    for (std::uint64_t id : *ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

TEST(SelectorTest, ResolvesClausesInCandidateOrder) {
    Document document = two_sources();
    // The index 2 is a position in the stored list, so this mutes the note with id 3.
    document.sources[0].notes.mut(2).edits.muted = true;
    // Stored in reverse of project order, so the "selected" row can show that the result follows
    // the candidates.
    document.selection = {5, 1};
    // The rows share one document. "index:0 and muted" is empty because index 0 is note 1, which
    // is not muted: positions are counted before the other clause narrows the set. "range:200-300"
    // misses note 1, which ends at 200, and note 3, which starts at 300; widening by one sample on
    // each side catches both.
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"all in project order", "all", "1,3,4,5,2"},
        {"value after all is ignored", "all:xyz", "1,3,4,5,2"},
        {"selected in candidate order", "selected", "1,5"},
        {"ids with blanks and a plus", "ids: 3, +5 ,7", "3,5"},
        {"index counts every candidate", "index:0,2", "1,4"},
        {"index and muted intersect", "index:0 and muted", ""},
        {"muted", "muted:no", "3"},
        {"source", "source:2", "4,5"},
        {"track", "track:1", "1,3,2"},
        {"pitch rounds halves away", "pitch:A4", "1,3"},
        {"pitch case-insensitive", "pitch:c4 and source:1", "2"},
        {"pitch trims", "pitch: A#4", "4"},
        {"range in samples, strict at both ends", "range:200-300", ""},
        {"range just inside", "range:199-301", "1,3"},
        {"range in seconds by either bound", "range:1s-2", "2"},
        {"range with trailing s on the end", "range:1-2s", "2"},
        {"range start doubled s", "range:1ss-2", "2"},
        {"reversed range", "range:300-100", ""},
        {"project offset of the second source", "range:1040-1060", "4,5"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resolve_text(document, row.text), row.expected);
    }
}

// Notes at one project start: the lower source id first, whatever the order of the sources in
// the document; within a source the stored order. `index` counts in that order too.
TEST(SelectorTest, EqualProjectStartsGoByAscendingSourceIdThenStoredOrder) {
    Document document = Document::make(48000);
    // Source 7 is stored first and holds the lowest note id, and 22 is stored before 21, so
    // ordering by document position or by note id would fail here.
    document.sources = {source(7, {note(10, 500, 600, 6000.0f)}),
                        source(3, {note(22, 0, 600, 6000.0f), note(21, 0, 600, 6000.0f)})};
    zandrel_vocrest_model::Track one;
    one.id = 1;
    one.clips = {Clip{7, 0, 0, 1000}, Clip{3, 500, 0, 1000}};   // every note starts at project sample 500
    document.tracks = {one};
    EXPECT_EQ(resolve_text(document, "all"), "22,21,10");
    EXPECT_EQ(resolve_text(document, "index:0"), "22");
    EXPECT_EQ(resolve_text(document, "index:2"), "10");
}

TEST(SelectorTest, BadClausesNameTheTrimmedClause) {
    const Document document = two_sources();
    // Blanks are accepted after "ids:" and "pitch:" but not after "track:". The number
    // 18446744073709551616 is 2 to the power 64, one more than a 64-bit id can hold. In the last
    // row the first clause is valid, and the message names just the second one.
    struct Case {
        const char* text;
        const char* clause;
    } cases[] = {
        {"", ""},          {"   ", ""},           {"all and", "all and"}, {"All", "All"},
        {"SELECTED", "SELECTED"}, {"ids :1", "ids :1"}, {"ids:3,5,", "ids:3,5,"}, {"ids:", "ids:"},
        {"ids:-1", "ids:-1"}, {"ids:18446744073709551616", "ids:18446744073709551616"},
        {"track: 2", "track: 2"}, {"range:-1-2", "range:-1-2"}, {"range:5", "range:5"},
        {"range:1e-3-2", "range:1e-3-2"}, {"pitch:C", "pitch:C"}, {"pitch:60", "pitch:60"},
        {"selected and  bogus ", "bogus"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(resolve_text(document, row.text), "invalid arguments: bad selector clause '" + std::string(row.clause) + "'");
    }
}

TEST(SelectorTest, DefaultingRulesWithoutAText) {
    Document document = two_sources();
    EXPECT_EQ(*selector::resolve_or_selected(document, std::nullopt), Ids{});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*selector::resolve_or_all(document, std::nullopt), (Ids{1, 3, 4, 5, 2}));
    document.selection = {5, 99, 1};
    // The selection as stored, stale id included; "selected" leaves the stale id out.
    EXPECT_EQ(*selector::resolve_or_all(document, std::nullopt), (Ids{5, 99, 1}));
    EXPECT_EQ(*selector::resolve_or_selected(document, std::nullopt), (Ids{1, 5}));
    EXPECT_FALSE(selector::resolve_or_all(document, std::string("")));
}

TEST(SelectorTest, PotentialNotesAreNeverNamed) {
    Document document = two_sources();
    document.sources[0].potential_notes = std::vector<Note>{note(42, 0, 10, 6000.0f)};
    // The id clause is well formed, so the result is empty and not an error.
    EXPECT_EQ(resolve_text(document, "ids:42"), "");
}

TEST(SelectorTest, SemitoneRoundsHalvesAwayAndNanGivesZero) {
    // 6949.9 cents is 69.499 semitones and rounds to 69; 6950 is exactly 69.5 and goes up to 70.
    EXPECT_EQ(selector::semitone_of(note(1, 0, 1, 6949.9f)), 69);
    EXPECT_EQ(selector::semitone_of(note(1, 0, 1, 6950.0f)), 70);
    EXPECT_EQ(selector::semitone_of(note(1, 0, 1, std::nanf(""))), 0);
}

}  // namespace
