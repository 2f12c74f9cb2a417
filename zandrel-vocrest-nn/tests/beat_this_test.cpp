// Beat This wrapper: chunk starts, stitching and progress on a stand-in network whose beat
// and downbeat outputs are columns 0 and 1 of each spectrogram row; the log-mel spectrogram.

#include "zandrel_vocrest_nn/beat_this.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace zandrel_vocrest_nn::beat_this {
namespace {

const std::filesystem::path standin = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "standin" / "beat_this.onnx";

TEST(BeatThis, ChunkStartsCoverEveryFrameAndEndOnTheLast) {
    struct Row {
        std::size_t frames;
        std::vector<std::int64_t> starts;
    } rows[] = {
        {0, {-6}},
        {1, {-6}},
        {1488, {-6}},
        {1489, {-6, -5}},
        {4000, {-6, 1482, 2506}},
    };
    for (const auto& row : rows) EXPECT_EQ(chunk_starts(row.frames, 1500, 6), row.starts) << row.frames;
}

// Row f of the spectrogram carries f in column 0 and 0 in column 1: the stand-in's beat shows
// the frame a value came from, its downbeat the row within the chunk that produced it.
std::vector<float> numbered_spectrogram(std::size_t frames) {
    std::vector<float> spect(frames * mel_bands, 0.5f);
    for (std::size_t f = 0; f < frames; ++f) {
        spect[f * mel_bands] = static_cast<float>(f);
        spect[f * mel_bands + 1] = 0.0f;
    }
    return spect;
}

// The start of the chunk that should supply frame f.
std::int64_t supplier(std::size_t frames, std::size_t f) {
    if (frames == 1489) return f < 1488 ? -6 : -5;
    return f < 1488 ? -6 : f < 2976 ? 1482 : 2506;
}

TEST(BeatThis, StitchedChunksGiveEachFrameItsOwnOutput) {
    BeatThisSettings settings;
    settings.parallel = true;
    auto net = BeatThis::load(standin, settings);
    ASSERT_TRUE(net) << net.error().text();
    for (std::size_t frames : {std::size_t{1489}, std::size_t{4000}}) {
        const auto spect = numbered_spectrogram(frames);
        std::vector<float> progress;
        auto r = net->activations_in_groups(spect, frames, [&](float f) { progress.push_back(f); return true; }, 2);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->beat.size(), frames);
        for (std::size_t f = 0; f < frames; ++f) {
            ASSERT_EQ(r->beat[f], static_cast<float>(f)) << f;
            ASSERT_EQ(r->downbeat[f], static_cast<float>(static_cast<std::int64_t>(f) - supplier(frames, f))) << f;
        }
        if (frames == 4000) {
            EXPECT_EQ(progress, (std::vector<float>{0.0f, 2.0f / 3.0f, 1.0f}));
        }
    }
}

TEST(BeatThis, OneSampleRunsOneChunkOfZerosAndGivesNoFrames) {
    auto net = BeatThis::load(standin, BeatThisSettings{});
    ASSERT_TRUE(net);
    const float one[] = {0.3f};
    EXPECT_TRUE(log_mel(one, net->settings()).empty());
    std::vector<float> progress;
    auto r = net->activations_with_progress(one, [&](float f) { progress.push_back(f); return true; });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->beat.empty());
    EXPECT_TRUE(r->downbeat.empty());
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 1.0f}));
}

TEST(BeatThis, AFileWithoutAnOutputFailsWithTheWrappersText) {
    for (const auto& [file, text] : {std::pair{"beat_this_no_beat.onnx", "no beat output"},
                                     std::pair{"beat_this_no_downbeat.onnx", "no downbeat output"}}) {
        SCOPED_TRACE(file);
        auto net = BeatThis::load(standin.parent_path() / file, BeatThisSettings{});
        ASSERT_TRUE(net) << net.error().text();
        auto r = net->activations_from_spect(numbered_spectrogram(100), 100);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), text);
    }
}

TEST(BeatThis, StoppingReportsCancelled) {
    auto net = BeatThis::load(standin, BeatThisSettings{});
    ASSERT_TRUE(net);
    const auto spect = numbered_spectrogram(100);
    for (int stop_at : {0, 1}) {
        int calls = 0;
        auto r = net->activations_from_spect_with_progress(spect, 100, [&](float) { return calls++ < stop_at; });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "cancelled");
    }
}

TEST(BeatThis, LogMelPeaksInTheBandOfATone) {
    BeatThisSettings settings;
    const std::size_t length = 22050;
    std::vector<float> tone(length);
    for (std::size_t i = 0; i < length; ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 22050.0));
    const auto spect = log_mel(tone, settings);
    ASSERT_EQ(spect.size(), (length / 441 + 1) * mel_bands);
    // Band centres: 130 points equally spaced on the Slaney mel scale from 30 to 11000 Hz.
    auto mel = [](double f) { return f < 1000 ? f * 3 / 200 : 15 + std::log(f / 1000) * 27 / std::log(6.4); };
    const double lo = mel(30), hi = mel(11000), target = mel(1000);
    const auto expected_band = static_cast<std::size_t>(std::lround((target - lo) / (hi - lo) * 129.0)) - 1;
    const float* row = spect.data() + 25 * mel_bands;
    EXPECT_EQ(std::max_element(row, row + mel_bands) - row, static_cast<std::ptrdiff_t>(expected_band));
    // ln(1 + 1000 x) of a full-scale tone's peak band: a sanity bound well above silence.
    EXPECT_GT(row[expected_band], 5.0f);
    std::vector<float> silence(4410, 0.0f);
    for (float v : log_mel(silence, settings)) ASSERT_EQ(v, 0.0f);
}

// Centred frames read past both ends by reflection without repeating the edge sample. With a
// hop that divides half the frame, frame t of a signal is frame t + 2 of that signal padded by
// hand, where no frame reaches past the ends; a ramp shows a wrong reflection at once.
TEST(BeatThis, EdgeFramesReadTheSignalReflectedAboutItsEnds) {
    BeatThisSettings settings;
    settings.hop = 256;   // half of the 1024-sample frame is two hops
    const std::size_t length = 700, half = settings.n_fft / 2;
    std::vector<float> ramp(length);
    for (std::size_t i = 0; i < length; ++i) ramp[i] = 0.001f * static_cast<float>(i);
    std::vector<float> padded;
    for (std::size_t i = half; i >= 1; --i) padded.push_back(ramp[i]);
    padded.insert(padded.end(), ramp.begin(), ramp.end());
    for (std::size_t i = 1; i <= half; ++i) padded.push_back(ramp[length - 1 - i]);
    const auto spect = log_mel(ramp, settings);
    const auto reference = log_mel(padded, settings);
    const std::size_t frames = length / settings.hop + 1;
    ASSERT_EQ(spect.size(), frames * mel_bands);
    for (std::size_t t = 0; t < frames; ++t) {
        SCOPED_TRACE(t);
        const auto row = std::span(spect).subspan(t * mel_bands, mel_bands);
        const auto want = std::span(reference).subspan((t + 2) * mel_bands, mel_bands);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), want.begin()));
    }
}

TEST(BeatThis, SpectrogramBlocksAndThreadsDoNotChangeTheResult) {
    std::vector<float> noise(30000);
    std::uint32_t state = 1;
    for (auto& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    BeatThisSettings serial;
    serial.parallel = false;
    BeatThisSettings blocks;
    blocks.mel_block_frames = 0;   // counts as 1
    EXPECT_EQ(log_mel(noise, serial), log_mel(noise, blocks));
}

TEST(BeatThis, ResamplingAndLoading) {
    const std::vector<float> audio = {0.1f, 0.2f, -0.3f};
    EXPECT_EQ(to_22k(audio, 22050), audio);
    EXPECT_EQ(to_22k(std::vector<float>(44100, 0.0f), 44100).size(), 22050u);
    EXPECT_TRUE(EMBEDDED_MODEL.empty());
    EXPECT_FALSE(BeatThis::load_embedded(BeatThisSettings{}));
    EXPECT_EQ(default_model_path().filename(), "model.onnx");
    EXPECT_EQ(default_model_path().parent_path().filename(), "beat_this");
    auto missing = BeatThis::load("missing/model.onnx", BeatThisSettings{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "missing/model.onnx: cannot open the file");
}

}  // namespace
}  // namespace zandrel_vocrest_nn::beat_this
