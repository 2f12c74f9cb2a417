// Long takes keep their decoded channels in file mappings whose pages are handed back to the
// kernel as the jobs run; the results must not depend on it. Here every channel is mapped
// (the threshold forced to zero) and the whole user path is compared with the heap form.
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/channel_samples.h"
#include "zandrel_vocrest_testing/example_take.h"

namespace {

using namespace cli_fixtures;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::ChannelSamples;

// Everything the user path writes or prints: detect (with notes and curves), correct pitch
// at full intensity, render. The jobs' own run times are left out of their printed results.
std::vector<std::string> user_path(const TempDir& dir, const std::string& take) {
    const std::string project = dir.file("p.zandrel-vocrest");
    const std::string analysis = take + ".zandrel-vocrest-analysis";
    std::filesystem::remove(project);
    std::filesystem::remove(analysis);
    const auto detect = invoke({"detect", take, "--project", project, "--export-notes", dir.file("notes.json"),
                                "--export-curves", dir.file("curves.json")});
    EXPECT_EQ(detect.status, 0) << detect.err;
    const auto apply = invoke({"apply", "correct-pitch", "--project", project, "--intensity", "100"});
    EXPECT_EQ(apply.status, 0) << apply.err;
    const auto render = invoke({"render", "--project", project, "--out", dir.file("out.wav")});
    EXPECT_EQ(render.status, 0) << render.err;
    const std::regex run_time("\"seconds\": [-+.0-9e]+");
    return {std::regex_replace(detect.out, run_time, "\"seconds\": _"), apply.out,
            std::regex_replace(render.out, run_time, "\"seconds\": _"), read(project),
            read(analysis), read(dir.file("notes.json")), read(dir.file("curves.json")), read(dir.file("out.wav"))};
}

TEST(MappedAudioTest, MappedChannelsGiveTheSameDetectionAndRender) {
    ZANDREL_VOCREST_REQUIRE_COMMANDS("source.import", "export.notes", "export.curves", "file.save", "file.open");
    namespace take = zandrel_vocrest_testing::example_take;
    const TempDir dir;
    const auto signal = take::sing(3.0);
    const std::string mono = dir.file("mono.wav");
    ASSERT_TRUE(take::write_wav(mono, signal.samples, signal.rate));
    // A stereo take also maps its mono mix; the second channel is a quieter, delayed copy.
    AudioBuffer stereo = AudioBuffer::silent(signal.rate, 2, signal.samples.size());
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        stereo.channels[0][i] = signal.samples[i];
        stereo.channels[1][i] = i >= 240 ? 0.5f * signal.samples[i - 240] : 0.0f;
    }
    const std::string two = dir.file("stereo.wav");
    ASSERT_TRUE(zandrel_vocrest_model::audio_file::save_wav(stereo, two, zandrel_vocrest_model::SampleFormat::int24));

    const std::size_t saved = ChannelSamples::mapping_threshold();
    for (const std::string& path : {mono, two}) {
        SCOPED_TRACE(path);
        ChannelSamples::set_mapping_threshold(std::numeric_limits<std::size_t>::max());
        const auto on_heap = user_path(dir, path);
        ChannelSamples::set_mapping_threshold(0);
        const auto mapped = user_path(dir, path);
        ChannelSamples::set_mapping_threshold(saved);
        ASSERT_EQ(mapped.size(), on_heap.size());
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            EXPECT_FALSE(on_heap[i].empty()) << i;
            EXPECT_TRUE(mapped[i] == on_heap[i]) << "output " << i << " differs";
        }
    }
}

}  // namespace
