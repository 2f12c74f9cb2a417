/*
 * Checks that a track list whose copies share storage behaves like a plain vector. Changes are
 * made on a copy, then compared with the same change on a vector, while the original must stay as
 * it was. Further tests check that a comparison of two lists visits only storage they no longer
 * share, and that the JSON form gives no hint of the blocks. Sizes and indices are chosen around
 * the block length of 64 and the group length of 64 * 64 = 4096.
 */
#include "zandrel_vocrest_model/track_list.h"

#include <functional>

#include <gtest/gtest.h>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest_model {
namespace {

// The track at index i has id i + 1, so an id shows where a track stood before a change: the last
// of 4,200 has id 4200.
std::vector<Track> numbered(std::uint32_t count) {
    std::vector<Track> tracks(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        tracks[i].id = i + 1;
        tracks[i].name = "Track " + std::to_string(i + 1);
    }
    return tracks;
}

std::vector<std::uint32_t> ids_of(const TrackList& list) {
    std::vector<std::uint32_t> ids;
    for (const Track& track : list) ids.push_back(track.id);
    return ids;
}

// Each change, made on a copy of a list of 4,200 (a full group of 64 blocks of 64, then part of
// a second), lands as it would on a vector, at the edges of a block and of a group too, and
// leaves the original as it was.
TEST(SharedTrackListTest, ChangesOnACopyLandAsOnAVectorAndLeaveTheOriginal) {
    struct Case {
        const char* name;
        std::function<void(TrackList&)> on_list;
        std::function<void(std::vector<Track>&)> on_vector;
    };
    const Track extra{.id = 999, .name = "extra"};
    // Indices 0, 64 and 4096 begin a block or a group; 63 and 4095 end one. Index 4150 falls in
    // the second group, which holds 4200 - 4096 = 104 tracks. Inserting at 4200, the size itself,
    // is allowed and appends. `erase_if` returns how many tracks went: ids 3, 6, up to 4200 make
    // 1,400.
    const Case cases[] = {
        {"push_back", [&](TrackList& l) { l.push_back(extra); }, [&](std::vector<Track>& v) { v.push_back(extra); }},
        {"insert at 0", [&](TrackList& l) { l.insert(0, extra); }, [&](std::vector<Track>& v) { v.insert(v.begin(), extra); }},
        {"insert at a block's start", [&](TrackList& l) { l.insert(64, extra); },
         [&](std::vector<Track>& v) { v.insert(v.begin() + 64, extra); }},
        {"insert inside a block", [&](TrackList& l) { l.insert(100, extra); },
         [&](std::vector<Track>& v) { v.insert(v.begin() + 100, extra); }},
        {"insert at a group's start", [&](TrackList& l) { l.insert(4096, extra); },
         [&](std::vector<Track>& v) { v.insert(v.begin() + 4096, extra); }},
        {"insert at the end", [&](TrackList& l) { l.insert(4200, extra); }, [&](std::vector<Track>& v) { v.push_back(extra); }},
        {"erase the first", [](TrackList& l) { l.erase(0); }, [](std::vector<Track>& v) { v.erase(v.begin()); }},
        {"erase a block's last", [](TrackList& l) { l.erase(63); }, [](std::vector<Track>& v) { v.erase(v.begin() + 63); }},
        {"erase a group's last", [](TrackList& l) { l.erase(4095); }, [](std::vector<Track>& v) { v.erase(v.begin() + 4095); }},
        {"erase the last", [](TrackList& l) { l.erase(4199); }, [](std::vector<Track>& v) { v.pop_back(); }},
        {"erase_if every third", [](TrackList& l) { EXPECT_EQ(l.erase_if([](const Track& t) { return t.id % 3 == 0; }), 1400u); },
         [](std::vector<Track>& v) { std::erase_if(v, [](const Track& t) { return t.id % 3 == 0; }); }},
        {"mut in the middle block", [](TrackList& l) { l.mut(70).name = "lead"; }, [](std::vector<Track>& v) { v[70].name = "lead"; }},
        {"mut in the second group", [](TrackList& l) { l.mut(4150).name = "lead"; }, [](std::vector<Track>& v) { v[4150].name = "lead"; }},
        {"assign", [](TrackList& l) { l = numbered(3); }, [](std::vector<Track>& v) { v = numbered(3); }},
        {"clear", [](TrackList& l) { l.clear(); }, [](std::vector<Track>& v) { v.clear(); }},
    };
    const TrackList original = numbered(4200);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TrackList list = original;
        std::vector<Track> expected = numbered(4200);
        row.on_list(list);
        row.on_vector(expected);
        EXPECT_EQ(list.to_vector(), expected);
        EXPECT_EQ(list.size(), expected.size());
        // The list on the right is built afresh and shares no block with `list`, so equality has
        // to come from comparing tracks, not from finding the same storage.
        EXPECT_EQ(list == TrackList(expected), true);
        // Checked after each row because all rows copy the same original; a change leaking into it
        // would also spoil the rows that follow.
        EXPECT_EQ(original.to_vector(), numbered(4200));
        EXPECT_EQ(ids_of(original).back(), 4200u);
    }
}

// The check of a change visits only the tracks of blocks the copies no longer share, also in
// a group that changed elsewhere.
TEST(SharedTrackListTest, EachUnsharedVisitsOnlyTheBlocksAChangeTouched) {
    const TrackList before = numbered(200);
    TrackList after = before;
    std::vector<std::size_t> visited;
    // A fresh copy shares everything, so there is nothing to visit.
    after.each_unshared(before, [&](std::size_t i) { visited.push_back(i); });
    EXPECT_TRUE(visited.empty());
    // Changing one track unshares its whole block, so its 63 neighbours are visited as well,
    // though they are equal.
    after.mut(130).gain_db = -3.0f;
    after.push_back(Track{.id = 201});
    // Indices refer to `after`. Index 200 has no counterpart in `before`, which ends at 199, so a
    // callback that looks up the old track must check the size first.
    after.each_unshared(before, [&](std::size_t i) { visited.push_back(i); });
    ASSERT_EQ(visited.size(), 64u + 9u);   // the block of 128 to 191, then the last one with 192 to 200
    EXPECT_EQ(visited.front(), 128u);
    EXPECT_EQ(visited.back(), 200u);
    EXPECT_FALSE(after == before);
}

TEST(SharedTrackListTest, ReadsAndWritesAsAnArrayOfTracks) {
    // 70 tracks fill one block and put 6 in a second, so the text has to run on across a block
    // boundary.
    const TrackList list = numbered(70);
    const std::string text = zandrel_vocrest_json::write_record(list, zandrel_vocrest_json::Style::compact);
    EXPECT_EQ(text, zandrel_vocrest_json::write_record(numbered(70), zandrel_vocrest_json::Style::compact));
    auto read = zandrel_vocrest_json::read<TrackList>(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, list);
    // 70 is one past the last index, the smallest that `at` must refuse.
    EXPECT_THROW((void)list.at(70), std::out_of_range);
}

}  // namespace
}  // namespace zandrel_vocrest_model
