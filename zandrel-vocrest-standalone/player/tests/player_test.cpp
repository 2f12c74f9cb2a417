/*
 * Checks the state of a new player before any worker or stream touches it: transport at rest,
 * status null, peaks at zero, and the document's rate taken over.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_standalone/player.h"

namespace player = zandrel_vocrest_standalone::player;

TEST(PlayerSharedTest, FreshRecordIsAtRest) {
    auto shared = player::make_player(zandrel_vocrest_commands::Session::make(44100));
    EXPECT_EQ(shared->position.load(), 0);
    EXPECT_FALSE(shared->playing.load());
    EXPECT_FALSE(shared->recording.load());
    EXPECT_FALSE(shared->quit.load());
    EXPECT_EQ(shared->revision.load(), 1u);
    EXPECT_EQ(shared->sample_rate.load(), 44100u);
    EXPECT_EQ(shared->played_samples.load(), 0u);
    EXPECT_EQ(shared->peaks.take(), std::make_pair(0.0f, 0.0f));
    EXPECT_TRUE(shared->audio_status_copy().is_null());
    // The buffer can be read before the first render; it then holds no frames.
    EXPECT_EQ(shared->buffer.snapshot()->held_frames(), 0u);
    // Returns the value after the increment, so 1 becomes 2.
    EXPECT_EQ(shared->raise_revision(), 2u);
}
