#include "zandrel_vocrest_commands/render_job.h"

#include <gtest/gtest.h>

namespace {

using namespace zandrel_vocrest_commands;

// The session's document renders with its installed render settings and its own decoded
// audio: an unedited source plays as it is; a source without audio is left out; a range
// selects document samples.
TEST(RenderJobTest, RendersTheDocumentFromTheSessionsOwnAudio) {
    using zandrel_vocrest_model::AudioBuffer;
    Session session = Session::make(48000);
    zandrel_vocrest_model::Source source;
    source.id = 1;
    zandrel_vocrest_model::Source silent_source;
    silent_source.id = 2;
    session.document.sources = {source, silent_source};
    zandrel_vocrest_model::Track track;
    track.clips.push_back(zandrel_vocrest_model::Clip{1, 0, 0, 100});
    track.clips.push_back(zandrel_vocrest_model::Clip{2, 0, 0, 100});
    session.document.tracks = {track};
    std::vector<float> ramp(100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01f * static_cast<float>(i);
    session.audio[1] = std::make_shared<const AudioBuffer>(AudioBuffer::mono(48000, ramp));

    const AudioBuffer whole = render_job::render_document(session, std::nullopt, 0);
    ASSERT_EQ(whole.channels.size(), 1u);
    ASSERT_EQ(whole.frames(), 100u);
    EXPECT_EQ(whole.channels[0], ramp);
    const AudioBuffer part = render_job::render_document(session, zandrel_vocrest_model::SampleSpan{10, 20}, 2);
    ASSERT_EQ(part.channels.size(), 2u);
    ASSERT_EQ(part.frames(), 10u);
    EXPECT_EQ(part.channels[0][0], ramp[10]);
}

}  // namespace
