/*
 * These tests check a list of notes whose copies share storage until one is changed, and whose
 * lookups by id stay right after each change. Notes come from a builder with consecutive ids, so
 * the expected index of an id can be worked out by hand.
 */
#include "zandrel_vocrest_model/note_list.h"

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

// Each note starts 100 after the one before and is 90 long, so the spans never overlap; ids run
// upward from first_id.
std::vector<Note> numbered_notes(std::uint64_t first_id, std::size_t count) {
    std::vector<Note> notes(count);
    for (std::size_t i = 0; i < count; ++i) {
        notes[i].id = first_id + i;
        notes[i].span = {static_cast<std::int64_t>(i) * 100, static_cast<std::int64_t>(i) * 100 + 90};
        notes[i].analysed.curve = {6000.0f, 6001.0f};
    }
    return notes;
}

TEST(NoteListTest, CopiesShareUntilOneChanges) {
    NoteList original = numbered_notes(1, 4);
    NoteList copy = original;
    EXPECT_TRUE(copy.shares_with(original));
    copy.mut(2).edits.gain_db = -3.0f;
    EXPECT_FALSE(copy.shares_with(original));
    EXPECT_EQ(original[2].edits.gain_db, 0.0f);
    EXPECT_EQ(copy[2].edits.gain_db, -3.0f);
    EXPECT_NE(copy, original);
}

TEST(NoteListTest, FindReturnsTheFirstNoteOfAnIdAndFollowsChanges) {
    // Ids start as 10 to 14; the next line turns them into 10, 11, 12, 11, 14.
    std::vector<Note> notes = numbered_notes(10, 5);
    notes[3].id = 11;   // a duplicate id: the earlier note wins, as in a scan
    NoteList list = notes;
    ASSERT_NE(list.find(11), nullptr);
    EXPECT_EQ(list.index_of(11), 1u);
    EXPECT_EQ(list.find(99), nullptr);

    // Changes made through the mutating calls are seen by the next lookup.
    list.edit().erase(list.edit().begin());
    // The list now reads 11, 12, 11, 14, so id 12 has moved from index 2 to 1 and an appended note
    // lands at index 4.
    EXPECT_EQ(list.find(10), nullptr);
    EXPECT_EQ(list.index_of(12), 1u);
    list.push_back(numbered_notes(50, 1)[0]);
    EXPECT_EQ(list.index_of(50), 4u);
    list.mut(0).id = 77;   // an id changed through `mut` is still found
    EXPECT_EQ(list.index_of(77), 0u);
    // With the first 11 renamed to 77, the duplicate at index 2 becomes the first match, so
    // lookups must not lose later duplicates.
    EXPECT_EQ(list.find(11), &list[2]);
}

TEST(NoteListTest, FindMutChangesOnlyThisCopy) {
    const NoteList original = numbered_notes(1, 3);
    NoteList copy = original;
    Note* note = copy.find_mut(2);
    ASSERT_NE(note, nullptr);
    note->revision = 5;
    EXPECT_EQ(original.find(2)->revision, 0u);
    EXPECT_EQ(copy.find(2)->revision, 5u);
    // An id that is not in the list gives null, so callers must check before writing.
    EXPECT_EQ(copy.find_mut(42), nullptr);
}

TEST(NoteListTest, EmptyList) {
    NoteList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(list.find(1), nullptr);
    // A default list and one built from an empty vector must compare equal, however each holds its
    // storage.
    EXPECT_EQ(list, NoteList(std::vector<Note>{}));
}

}  // namespace
}  // namespace zandrel_vocrest_model
