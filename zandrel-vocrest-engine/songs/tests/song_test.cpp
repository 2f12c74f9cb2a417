#include "zandrel_vocrest_engine/song.h"

#include <gtest/gtest.h>

namespace {

using namespace zandrel_vocrest_engine;

zandrel_vocrest_model::ChordSpan chord(double start, std::uint8_t root) {
    zandrel_vocrest_model::ChordSpan span;
    span.start_beat = start;
    span.end_beat = start + 4.0;
    span.chord.root = root;
    return span;
}

std::vector<std::string> names() {
    std::vector<std::string> list;
    for (const auto& track : song::tracks()) list.push_back(track.name);
    return list;
}

TEST(Song, InstancesShareTheirChordsAndKeysAndAreListedByTrackName) {
    Shared first(48000), second(48000);
    first.set_host_track_name("Lead");
    first.session.lock()->document.chords = {chord(0.0, 2)};

    EXPECT_FALSE(song::sync(first));   // its restored chords differ from what it exchanged: published
    const auto before = second.revision.load();
    EXPECT_TRUE(song::sync(second));   // a joining instance adopts the song's chords
    EXPECT_EQ(second.session.lock()->document.chords, first.session.lock()->document.chords);
    EXPECT_EQ(second.revision.load(), before + 1);
    EXPECT_FALSE(song::sync(second));  // nothing new

    second.session.lock()->document.chords.push_back(chord(4.0, 7));   // an edit in the second
    EXPECT_FALSE(song::sync(second));
    EXPECT_TRUE(song::sync(first));
    EXPECT_EQ(first.session.lock()->document.chords.size(), 2u);

    EXPECT_EQ(names(), (std::vector<std::string>{"Lead", ""}));   // no host name and no track: empty
    song::leave(first);
    song::leave(second);
    EXPECT_TRUE(names().empty());
}

}  // namespace
