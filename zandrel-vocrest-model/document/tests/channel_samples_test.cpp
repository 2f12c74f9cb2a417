#include "zandrel_vocrest_model/channel_samples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/resample.h"

namespace {

using zandrel_vocrest_model::ChannelSamples;

// Sets the mapping threshold for one test and puts the default back.
class Threshold {
public:
    explicit Threshold(std::size_t bytes) : saved_(ChannelSamples::mapping_threshold()) {
        ChannelSamples::set_mapping_threshold(bytes);
    }
    ~Threshold() { ChannelSamples::set_mapping_threshold(saved_); }

private:
    std::size_t saved_;
};

// Samples marked as decoded audio, which may be mapped.
ChannelSamples decoded(std::vector<float> values) {
    ChannelSamples samples(std::move(values));
    samples.allow_mapping();
    return samples;
}

std::vector<float> ramp(std::size_t n, float from = 0.0f) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = from + static_cast<float>(i);
    return out;
}

// Resident pages of the process (file-backed ones included), from /proc/self/statm.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// The file mapped at `at` and the length of its mapping, from /proc/self/maps; empty when none.
std::pair<std::string, std::size_t> mapping_at(const void* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        const auto first = static_cast<std::uintptr_t>(std::stoull(line.substr(0, dash), nullptr, 16));
        const auto last = static_cast<std::uintptr_t>(std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16));
        if (address < first || address >= last) continue;
        const std::size_t path = line.find('/');
        return {path == std::string::npos ? std::string() : line.substr(path), last - first};
    }
    return {};
}

// Every edit the code makes to a channel gives what the same edit gives a std::vector, in the
// heap form, in the mapped form, and across the growth that moves a heap channel to a mapping.
// Unmarked samples stay on the heap at any length.
TEST(ChannelSamplesTest, EditsMatchAVectorInEveryForm) {
    struct Edit {
        const char* name;
        std::function<void(std::vector<float>&)> on_vector;
        std::function<void(ChannelSamples&)> on_channel;
    };
    const auto both = [](const char* name, auto edit) { return Edit{name, edit, edit}; };
    const std::vector<Edit> edits{
        both("resize up", [](auto& x) { x.resize(3000, 2.5f); }),
        both("resize down", [](auto& x) { x.resize(7); }),
        both("push back", [](auto& x) { for (int i = 0; i < 5000; ++i) x.push_back(static_cast<float>(-i)); }),
        both("insert in the middle", [](auto& x) { const auto r = ramp(2000, 9.0f); x.insert(x.begin() + 10, r.begin(), r.end()); }),
        both("insert own samples", [](auto& x) { x.insert(x.end(), x.begin(), x.begin() + 50); }),
        both("insert copies", [](auto& x) { x.insert(x.begin() + 3, 4000, 1.5f); }),
        both("erase", [](auto& x) { x.erase(x.begin() + 5, x.begin() + 60); }),
        both("assign", [](auto& x) { x.assign(2500, -1.0f); }),
        both("reserve then fill", [](auto& x) { x.reserve(10000); x.resize(9000, 3.0f); }),
        both("clear and grow", [](auto& x) { x.clear(); x.resize(100, 4.0f); }),
        both("shrink", [](auto& x) { x.resize(20); x.shrink_to_fit(); }),
    };
    for (const std::size_t threshold : {std::numeric_limits<std::size_t>::max(), std::size_t{0}, std::size_t{4096}}) {
        const Threshold set(threshold);
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + " at threshold " + std::to_string(threshold));
            std::vector<float> expected = ramp(100);
            ChannelSamples channel = decoded(ramp(100));
            ChannelSamples unmarked(ramp(100));
            edit.on_vector(expected);
            edit.on_channel(channel);
            edit.on_channel(unmarked);
            EXPECT_EQ(channel, expected);
            EXPECT_EQ(unmarked, expected);
            EXPECT_FALSE(unmarked.is_mapped());
            if (threshold == 0) {
                EXPECT_TRUE(channel.is_mapped());
            } else if (threshold == std::numeric_limits<std::size_t>::max()) {
                EXPECT_FALSE(channel.is_mapped());
            } else if (channel.size() >= 2000) {
                EXPECT_TRUE(channel.is_mapped());
            }
        }
    }
}

// Copies are deep and keep their own form by length; moves hand the samples over.
TEST(ChannelSamplesTest, CopiesAreDeepAndMovesHandOver) {
    const Threshold set(1024);
    ChannelSamples mapped = decoded(ramp(1000));
    ASSERT_TRUE(mapped.is_mapped());
    ChannelSamples copy = mapped;
    copy[0] = 99.0f;
    EXPECT_EQ(mapped[0], 0.0f);
    EXPECT_TRUE(copy.is_mapped());
    const float* at = mapped.data();
    ChannelSamples moved = std::move(mapped);
    EXPECT_EQ(moved.data(), at);
    EXPECT_TRUE(moved.is_mapped());
    moved = ChannelSamples{1.0f, 2.0f};
    EXPECT_FALSE(moved.is_mapped());
    EXPECT_EQ(moved, (std::vector<float>{1.0f, 2.0f}));
    std::vector<float> expected = ramp(1000);
    expected[0] = 99.0f;
    EXPECT_EQ(std::move(copy).into_vector(), expected);
    ChannelSamples heap(ramp(10));
    const float* heap_at = heap.data();
    EXPECT_EQ(std::move(heap).into_vector().data(), heap_at);
}

// Pages handed back to the kernel in the middle of reads and writes read back the same
// values, and the release really drops them from the process.
TEST(ChannelSamplesTest, ReleasedPagesReadBackTheSame) {
    const Threshold set(0);
    constexpr std::size_t n = std::size_t{16} << 20;  // 64 MiB
    [[maybe_unused]] const std::size_t before = resident_bytes();
    ChannelSamples channel;
    channel.allow_mapping();
    channel.resize(n);
    ASSERT_TRUE(channel.is_mapped());
    for (std::size_t i = 0; i < n; ++i) {
        channel[i] = static_cast<float>(i % 65521) * 0.25f;
        if (i % (n / 4) == 0) ChannelSamples::release_mapped_pages();
    }
    ChannelSamples::release_mapped_pages();
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // (A sanitizer's shadow of the written pages stays resident.)
    EXPECT_LT(resident_bytes(), before + (std::size_t{16} << 20));
#endif
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
        same = same && channel[i] == static_cast<float>(i % 65521) * 0.25f;
        if (i % (n / 3) == 0) ChannelSamples::release_mapped_pages();
    }
    EXPECT_TRUE(same);
}

// Two long decoded channels, one freed: the pages of the other are still handed back by the
// background releaser (the freed one's mapping leaves it, the other's stays registered).
TEST(ChannelSamplesTest, PagesOfAChannelAreStillReleasedAfterAnotherIsFreed) {
    const Threshold set(0);
    constexpr std::size_t n = std::size_t{8} << 20;  // 32 MiB each
    ChannelSamples kept;
    kept.allow_mapping();
    kept.resize(n);
    ASSERT_TRUE(kept.is_mapped());
    {
        ChannelSamples freed;
        freed.allow_mapping();
        freed.resize(n);
        ASSERT_TRUE(freed.is_mapped());
        for (std::size_t i = 0; i < n; ++i) freed[i] = 1.0f;
    }
    ChannelSamples::release_mapped_pages();
    [[maybe_unused]] const std::size_t before = resident_bytes();
    for (std::size_t i = 0; i < n; ++i) kept[i] = static_cast<float>(i % 4099);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // (A sanitizer's shadow of the written pages stays resident.) The releaser runs every few
    // milliseconds; two seconds leave room for a loaded machine.
    bool dropped = false;
    for (int wait = 0; wait < 200 && !dropped; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dropped = resident_bytes() < before + (std::size_t{8} << 20);
    }
    EXPECT_TRUE(dropped) << "resident " << (resident_bytes() - before) / 1024 << " KiB more than before the writes";
#endif
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same = same && kept[i] == static_cast<float>(i % 4099);
    EXPECT_TRUE(same);
}

// Ranges released by a pass (aligned or not, a sample long, past the end, a sweep behind a
// reader and a writer) read back the same values, in the mapped form; in the heap form, and
// for a heap buffer that was never mapped, a release touches nothing.
TEST(ChannelSamplesTest, ReleasedRangesReadBackTheSame) {
    namespace pages = zandrel_vocrest_math::mapped_pages;
    const Threshold set(0);
    constexpr std::size_t n = (std::size_t{4} << 20) + 333;   // 16 MiB and a part page
    const auto value = [](std::size_t i) { return static_cast<float>(i % 65521) * 0.25f - 3.0f; };
    std::vector<float> expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = value(i);

    ChannelSamples mapped = decoded(expected);
    ASSERT_TRUE(mapped.is_mapped());
    ChannelSamples heap(expected);   // unmarked: stays on the heap
    ASSERT_FALSE(heap.is_mapped());
    std::vector<float> plain = expected;
    const struct { std::size_t first, count; } ranges[] = {
        {0, n}, {1, 4095}, {1000, 1}, {5000, 3 << 20}, {n - 10, 100}, {n + 5, 10}, {0, 0},
    };
    for (ChannelSamples* channel : {&mapped, &heap}) {
        for (const auto& range : ranges) channel->release(range.first, range.count);
        EXPECT_TRUE(*channel == expected) << channel->is_mapped();
    }
    pages::release(plain);
    pages::release(std::span<const float>(plain).subspan(3, 70000));
    EXPECT_EQ(plain, expected);

    // A writer and a reader that drop the pages behind them, with steps that end inside pages.
    ChannelSamples written;
    written.allow_mapping();
    written.reserve(n);
    ASSERT_TRUE(written.is_mapped());
    pages::ReleaseBehind behind_writer(std::span<const float>(written.data(), n), 1000);
    for (std::size_t i = 0; i < n; ++i) {
        written.push_back(value(i));
        if (i % 777 == 0) behind_writer.passed(written.size());
    }
    EXPECT_TRUE(written == expected);
    pages::ReleaseBehind behind_reader(std::span<const float>(written.data(), n), 3001);
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
        same = same && written[i] == expected[i];
        if (i % 1237 == 0) behind_reader.passed(i > 5000 ? i - 5000 : 0);
    }
    behind_reader.passed(n + 1);
    EXPECT_TRUE(same);
    EXPECT_TRUE(written == expected);

    // Passes over items side by side, and clamped ranges past either end.
    for (std::size_t item = 0; item < n / 1000 + 1; ++item) pages::release_behind_item(written, item, 1000);
    pages::release(written, 7, n + 4096);
    pages::release(written, n - 3, 5);   // inverted: nothing
    EXPECT_TRUE(written == expected);
}

// Items worked side by side on the compute pool, each dropping what its thread's run has
// passed while other threads still read around it (overlapping windows, items out of order,
// ranges past the end), read back the values they were written with.
TEST(ChannelSamplesTest, ItemsDroppedBehindEachThreadReadBackTheSame) {
    namespace pages = zandrel_vocrest_math::mapped_pages;
    const Threshold set(0);
    constexpr std::size_t n = (std::size_t{6} << 20) + 77;
    constexpr std::size_t item_samples = 3000, reach = 5000;
    const auto value = [](std::size_t i) { return static_cast<float>(i % 4093) * 0.5f + 1.0f; };
    std::vector<float> expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = value(i);
    const ChannelSamples mapped = decoded(expected);
    ASSERT_TRUE(mapped.is_mapped());
    const std::span<const float> samples(mapped.data(), n);
    const std::size_t items = n / item_samples + 2;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<char> same(items, 0);
        zandrel_vocrest_math::pool::parallel_for(items, [&](std::size_t item) {
            const std::size_t start = item * item_samples;
            bool ok = true;
            for (std::size_t i = start - std::min(start, reach); i < std::min(n, start + item_samples + reach); ++i)
                ok = ok && samples[i] == expected[i];
            same[item] = ok ? 1 : 0;
            if (pass == 0) {
                pages::release_behind_item(samples, item, item_samples);
            } else {   // uneven items, each done with less than it read
                pages::release_behind_item(samples, item, start - std::min(start, reach), start + item_samples / 2);
            }
        });
        EXPECT_EQ(std::count(same.begin(), same.end(), 1), static_cast<std::ptrdiff_t>(items)) << pass;
    }
    pages::release_behind_item(samples, 0, 0, n);   // a new run: the last one's rest goes
    EXPECT_TRUE(mapped == expected);
}

// A rate conversion that drops the pages of a mapped input behind its blocks gives the values
// of the whole conversion at once, and leaves the input as it was.
TEST(ChannelSamplesTest, ConversionOfAMappedInputGivesTheSameValues) {
    const Threshold set(0);
    std::vector<float> values(3 << 18);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 7919) % 2003) / 1001.0f - 1.0f;
    const ChannelSamples mapped = decoded(values);
    ASSERT_TRUE(mapped.is_mapped());
    const zandrel_vocrest_math::resample::Resampler converter(48000, 16000, {32, 512, 8.6, 0.95});
    EXPECT_EQ(converter.process_parallel(mapped, 1 << 14), converter.process(values));
    EXPECT_TRUE(mapped == values);
}

// Appending to a mapped channel grows its mapping within one temporary file, with the samples
// where they were written (a copy to a new file each time would hold the old room and the new at
// once); made to size, the file is cut to the samples and let go of.
TEST(ChannelSamplesTest, AGrowingMappingStaysInItsOwnFileAndIsCutToItsSamples) {
    const Threshold set(0);
    const std::size_t descriptors = open_descriptors();
    ChannelSamples channel;
    channel.allow_mapping();
    std::vector<float> expected;
    std::vector<std::string> files;
    std::size_t growths = 0;
    for (std::size_t i = 0; i < 300000; ++i) {
        const std::size_t room = channel.capacity();
        channel.push_back(static_cast<float>(i));
        expected.push_back(static_cast<float>(i));
        if (channel.capacity() == room) continue;
        ++growths;
        ASSERT_TRUE(channel.is_mapped());
        const std::string file = mapping_at(channel.data()).first;
        ASSERT_NE(file.find("(deleted)"), std::string::npos) << file;
        if (files.empty() || files.back() != file) files.push_back(file);
    }
    EXPECT_GT(growths, 6u);
    // The first mapping, made while the channel held nothing, and the one every growth kept.
    EXPECT_LE(files.size(), 2u);
    EXPECT_EQ(channel, expected);

    channel.shrink_to_fit();
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(mapping_at(channel.data()).second, (300000 * sizeof(float) + page - 1) / page * page);
    EXPECT_EQ(channel, expected);
    EXPECT_EQ(open_descriptors(), descriptors);
}

// A mapping leaves no open file behind; without a usable temporary folder a channel of any
// length stays on the heap and works as usual.
TEST(ChannelSamplesTest, NoTemporaryFolderFallsBackToTheHeap) {
    const Threshold set(0);
    const std::size_t descriptors = open_descriptors();
    {
        const ChannelSamples mapped = decoded(ramp(5000));
        EXPECT_TRUE(mapped.is_mapped());
        EXPECT_EQ(open_descriptors(), descriptors);
    }
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", "/nonexistent-folder-for-samples", 1);
    ChannelSamples channel = decoded(ramp(5000));
    channel.push_back(-1.0f);
    if (kept) ::setenv("TMPDIR", kept->c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_FALSE(channel.is_mapped());
    std::vector<float> expected = ramp(5000);
    expected.push_back(-1.0f);
    EXPECT_EQ(channel, expected);
}

}  // namespace
