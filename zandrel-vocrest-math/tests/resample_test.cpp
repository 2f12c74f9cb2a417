#include "zandrel_vocrest_math/resample.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;

namespace zandrel_vocrest_math::resample {
namespace {

TEST(ResamplerTest, RefusesZeroRatesAndEmptyKernels) {
    const auto zero_in = Resampler::create(0, 48000);
    ASSERT_FALSE(zero_in);
    EXPECT_EQ(zero_in.error().message, "sample rate must be positive 0");
    EXPECT_FALSE(Resampler::create(48000, 0));
    EXPECT_FALSE(Resampler::create(48000, 44100, ResamplerConfig{0, 512, 8.6, 0.95}));
    EXPECT_FALSE(Resampler::create(48000, 44100, ResamplerConfig{32, 0, 8.6, 0.95}));
    // A table length that cannot be held is refused rather than overflowing.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    const auto too_long = Resampler::create(48000, 44100, ResamplerConfig{32, huge, 8.6, 0.95});
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message, "kernel table too large " + std::to_string(huge));
    EXPECT_DEATH(Resampler(0, 48000), "sample rate must be positive 0");
}

TEST(ResamplerTest, KernelTableFollowsTheWindowedSinc) {
    const Resampler given(44100, 48000, ResamplerConfig{32, 512, 8.6, 0.9});
    auto table = given.kernel_table();
    ASSERT_EQ(table.size(), 513u);
    EXPECT_NEAR(table[0], 0.9f, 1e-7f);
    // Last entry: the sinc value at W times 1/I0(beta), not 0.
    const double c = 0.9, x = 32.0;
    EXPECT_NEAR(table[512], c * std::sin(std::numbers::pi * c * x) / (std::numbers::pi * c * x) / std::cyl_bessel_i(0.0, 8.6), 1e-9);
    // The default kernel of a change of rate is built by the same formula from its own settings.
    const Resampler up(44100, 48000);
    const ResamplerConfig& k = up.kernel();
    table = up.kernel_table();
    ASSERT_EQ(table.size(), k.table_steps + 1);
    const double w = static_cast<double>(k.half_width);
    EXPECT_NEAR(table[k.table_steps], k.cutoff * std::sin(std::numbers::pi * k.cutoff * w) / (std::numbers::pi * k.cutoff * w) /
                                          std::cyl_bessel_i(0.0, k.kaiser_beta), 1e-9);
    // A downward conversion narrows the kernel by the rate ratio.
    EXPECT_NEAR(Resampler(48000, 16000).kernel_table()[0], Resampler(48000, 16000).kernel().cutoff / 3.0, 1e-7);
}

TEST(ResamplerTest, KernelAndWeightsAreWholeAndTheSameOnAnyPool) {
    // The table and the phase weights are made in blocks side by side: every entry must follow
    // the formula (none skipped or shifted at a block's edge) and the conversion must not
    // depend on the pool. Table lengths around the block size, and the default kernel from
    // 44.1 kHz to 16 kHz (160 phases).
    struct Case {
        std::uint32_t from, to;
        ResamplerConfig config;
    };
    const Case cases[] = {{44100, 48000, {32, 4095, 8.6, 0.95}}, {44100, 48000, {32, 4096, 8.6, 0.95}},
                          {48000, 44100, {16, 12289, 9.0, 0.9}}, {44100, 16000, {32, 512, 8.6, 0.95}},
                          {44100, 16000, {}}};
    const std::vector<float> input = test_signals::sine(997.0, 44100.0, 20000);
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to) + ", " + std::to_string(row.config.table_steps));
        std::vector<std::vector<float>> tables, outputs;
        for (const std::size_t threads : {1u, 8u}) {
            ASSERT_TRUE(pool::use_threads(threads));
            const Resampler made(row.from, row.to, row.config);
            tables.emplace_back(made.kernel_table().begin(), made.kernel_table().end());
            outputs.push_back(made.process(input));
            const ResamplerConfig& k = made.kernel();
            const double c = std::min(made.ratio(), 1.0) * k.cutoff, w = static_cast<double>(k.half_width);
            for (std::size_t i = 0; i <= k.table_steps; ++i) {
                const double x = static_cast<double>(i) / static_cast<double>(k.table_steps) * w;
                const double sinc = x == 0.0 ? c : c * std::sin(std::numbers::pi * c * x) / (std::numbers::pi * c * x);
                const double r = x / w;
                const double window = std::cyl_bessel_i(0.0, k.kaiser_beta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
                                      std::cyl_bessel_i(0.0, k.kaiser_beta);
                ASSERT_NEAR(made.kernel_table()[i], sinc * window, 1e-7) << i;
            }
        }
        ASSERT_TRUE(pool::use_threads(0));
        EXPECT_EQ(tables[0], tables[1]);
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

TEST(ResamplerTest, EqualRatesReproduceTheInputClosely) {
    const Resampler same(48000, 48000);
    const std::vector<float> input = test_signals::sine(1000.0, 48000.0, 4000);
    const std::vector<float> output = same.process(input);
    ASSERT_EQ(output.size(), input.size());
    for (std::size_t i = 100; i < 3900; ++i) ASSERT_NEAR(output[i], input[i], 2e-3f) << i;
    EXPECT_TRUE(same.process({}).empty());
}

// Output 2j reads input j and 2j + 1 reads j + 1/2; both positions are exact in double, so
// `sample_at` (summing tap by tap) must give the batch output (vector sums) bit for bit.
TEST(ResamplerTest, DoublingReadsEveryInputSampleAtEvenOutputs) {
    const Resampler doubling(24000, 48000);
    const std::vector<float> input = test_signals::noise(1000, 5);
    const std::vector<float> output = doubling.process(input);
    ASSERT_EQ(output.size(), 2000u);
    for (std::size_t j = 0; j < output.size(); ++j) {
        ASSERT_EQ(output[j], doubling.sample_at(input, static_cast<double>(j) / 2.0)) << j;
    }
    const Resampler third(48000, 16000);
    const std::vector<float> decimated = third.process(input);
    for (std::size_t j = 0; j < decimated.size(); ++j) {
        ASSERT_EQ(decimated[j], third.sample_at(input, static_cast<double>(3 * j))) << j;
    }
}

// A conversion whose output would not fit the memory budget is refused before anything is
// allocated; an ordinary one passes.
TEST(ResamplerTest, OutputSizeIsCheckedAgainstTheMemoryBudget) {
    const Resampler up(4000, 768000);
    const std::size_t too_long = Resampler::memory_budget() / sizeof(float) / 192 + 1000;
    const auto refused = up.check_output_size(too_long, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("converted audio too large: ", 0), 0u) << refused.error().message;
    EXPECT_FALSE(up.check_output_size(too_long / 2 + 1, 2));
    EXPECT_TRUE(up.check_output_size(48000, 2));
    EXPECT_TRUE(Resampler(48000, 44100).check_output_size(std::size_t{1} << 30, 1));
}

TEST(ResamplerTest, OutputLengthRoundsHalvesAway) {
    EXPECT_EQ(Resampler(48000, 16000).output_length(3001), 1000u);  // 1000.33
    EXPECT_EQ(Resampler(48000, 24000).output_length(3), 2u);        // 1.5
    EXPECT_EQ(Resampler(44100, 48000).output_length(44100), 48000u);
}

// The level check: an in-band sine and DC keep their level in both directions (the kernel's
// sum is 1 whatever the ratio).
struct GainCase {
    const char* name;
    std::uint32_t input_rate;
    std::uint32_t output_rate;
    double frequency_hz;
};

constexpr GainCase gain_cases[] = {
    {"96k to 48k sine", 96000, 48000, 1000.0},
    {"44.1k to 48k sine", 44100, 48000, 1000.0},
    {"48k to 16k sine", 48000, 16000, 440.0},
    {"48k to 16k dc", 48000, 16000, 0.0},
    {"48k to 24k dc", 48000, 24000, 0.0},
    {"22.05k to 48k dc", 22050, 48000, 0.0},
};

TEST(ResamplerTest, KeepsUnityGainInThePassBand) {
    for (const auto& row : gain_cases) {
        SCOPED_TRACE(row.name);
        const Resampler resampler(row.input_rate, row.output_rate);
        const std::size_t n = row.input_rate / 4;
        std::vector<float> input = row.frequency_hz == 0.0 ? std::vector<float>(n, 1.0f)
                                                           : test_signals::sine(row.frequency_hz, row.input_rate, n);
        const std::vector<float> output = resampler.process(input);
        const std::size_t m = output.size();
        const double in_level = test_signals::rms(input, n / 4, 3 * n / 4);
        const double out_level = test_signals::rms(output, m / 4, 3 * m / 4);
        EXPECT_NEAR(out_level / in_level, 1.0, 2e-3);
        if (row.frequency_hz != 0.0) {
            // Same waveform, not just the same level: the output matches the ideal sine.
            const std::vector<float> ideal = test_signals::sine(row.frequency_hz, row.output_rate, m);
            for (std::size_t j = m / 4; j < 3 * m / 4; ++j) ASSERT_NEAR(output[j], ideal[j], 5e-3f) << j;
        }
    }
}

TEST(ResamplerTest, EndsAreReadAgainstSilence) {
    const Resampler resampler(44100, 48000);
    const std::vector<float> output = resampler.process(std::vector<float>(4410, 1.0f));
    // At the first sample the kernel's left half reads silence: the centre tap (0.95) and
    // about half the rest of the kernel's sum remain.
    EXPECT_NEAR(output.front(), 0.975f, 0.01f);
    EXPECT_LT(output.back(), 0.99f);
    EXPECT_NEAR(output[output.size() / 2], 1.0f, 2e-3f);
}

TEST(ResamplerTest, StopsTonesAboveTheOutputBand) {
    const Resampler resampler(48000, 16000);
    const std::vector<float> output = resampler.process(test_signals::sine(12000.0, 48000.0, 48000));
    EXPECT_LT(test_signals::rms(output, 4000, 12000), 1e-3);
}

// The output once the tone at `frequency_hz` is removed by a least-squares fit, over the middle
// three fifths: its rms, and the fitted tone's gain in dB (rms over that of a unit sine).
struct ToneFit {
    double residual_rms;
    double gain_db;
};

ToneFit fit_tone(const std::vector<float>& output, double frequency_hz, double rate_hz) {
    const std::size_t from = output.size() / 5, to = output.size() - output.size() / 5;
    const double w = 2.0 * std::numbers::pi * frequency_hz / rate_hz;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
        ss += s * s, sc += s * c, cc += c * c, ys += output[i] * s, yc += output[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double r = output[i] - a * std::sin(w * static_cast<double>(i)) - b * std::cos(w * static_cast<double>(i));
        residual += r * r;
    }
    return {std::sqrt(residual / static_cast<double>(to - from)), 20.0 * std::log10(std::hypot(a, b))};
}

// At the default settings a change of rate counts its kernel in lower-rate samples, so the band
// from the lower Nyquist frequency up is stopped by at least 100 dB (a full-scale sine has an
// rms of 0.707) both ways: a tone just above it does not fold back on the way down, and the
// image of a tone just below it is gone on the way up. The pass band stays flat within 0.1 dB
// up to 0.91 of the lower Nyquist frequency.
TEST(ResamplerTest, DefaultKernelStopsEverythingFromTheLowerNyquistUp) {
    struct Row {
        std::uint32_t from, to;
    } rows[] = {{48000, 16000}, {44100, 16000}, {48000, 22050}, {48000, 44100}, {44100, 48000}, {22050, 48000},
               {16000, 44100}, {96000, 44100}, {96000, 16000}, {88200, 16000}, {96000, 8000}, {16000, 88200},
               {22050, 96000}};
    constexpr double stopped_rms = 0.707 * 1e-5;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.from << " to " << row.to);
        const Resampler resampler(row.from, row.to);
        const double low_nyquist = 0.5 * std::min(row.from, row.to);
        for (double share : {0.5, 0.9, 0.91, 0.95}) {
            SCOPED_TRACE(::testing::Message() << "tone at " << share << " of the lower Nyquist frequency");
            const double f = share * low_nyquist;
            const ToneFit fit = fit_tone(resampler.process(test_signals::sine(f, row.from, row.from / 2)), f, row.to);
            if (share <= 0.91) {
                EXPECT_LT(std::fabs(fit.gain_db), 0.1);
            }
            // Upward this is the tone's image; downward the kernel's own leakage.
            EXPECT_LT(fit.residual_rms, stopped_rms);
        }
        if (row.to < row.from) {
            // Just above the lower Nyquist frequency, and near the input's.
            for (double f : {1.01 * low_nyquist, 1.05 * low_nyquist, 0.49 * row.from}) {
                SCOPED_TRACE(::testing::Message() << "tone at " << f << " Hz");
                const std::vector<float> output = resampler.process(test_signals::sine(f, row.from, row.from / 2));
                const std::size_t n = output.size();
                EXPECT_LT(test_signals::rms(output, n / 5, n - n / 5), stopped_rms);
            }
        }
    }
    EXPECT_EQ(Resampler(44100, 48000).kernel().half_width, 64u);
    EXPECT_EQ(Resampler(48000, 16000).kernel().half_width, 192u);
    EXPECT_EQ(Resampler(44100, 16000).kernel().half_width, 184u);
    EXPECT_EQ(Resampler(48000, 48000).kernel().half_width, 32u);
    EXPECT_EQ(Resampler(48000, 16000, ResamplerConfig{16, 512, 8.6, 0.95}).kernel().half_width, 16u);
}

TEST(ResamplerTest, ParallelOutputEqualsSerialForAnyBlockLength) {
    // Blocks of 1001 outputs start at every phase of the pairs up by 2, 3 and 6, mid-way through
    // the runs that convert long stretches at once; each vector width has its own runs.
    const VectorWidth widest = vector_width();
    for (VectorWidth width : {VectorWidth::portable, VectorWidth::avx, VectorWidth::avx512}) {
        if (static_cast<int>(width) > static_cast<int>(widest)) break;
        limit_vector_width(width);
        SCOPED_TRACE(::testing::Message() << "width " << static_cast<int>(width));
        for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{48000u, 16000u}, std::pair{44100u, 48001u},
                                std::pair{16000u, 48000u}, std::pair{24000u, 48000u}, std::pair{16000u, 96000u},
                                std::pair{16000u, 88200u}, std::pair{96000u, 16000u}, std::pair{88200u, 16000u}}) {
            SCOPED_TRACE(::testing::Message() << from << " to " << to);
            const Resampler resampler(from, to);
            const std::vector<float> input = test_signals::noise(3000, 9);
            const std::vector<float> serial = resampler.process(input);
            for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1001}, serial.size() + 1}) {
                SCOPED_TRACE(::testing::Message() << "block " << block);
                EXPECT_EQ(resampler.process_parallel(input, block), serial);  // bit-identical
            }
        }
    }
    limit_vector_width(widest);
}

// Long conversions go through blocked paths that share loads between outputs; each output
// must still be summed exactly as a lone one. Down by a whole factor the lone read is
// `sample_at` at an exact position; with many phases it is a conversion one sample at a time.
// The odd half-widths leave taps beyond the last whole group of sixteen, and fewer groups than
// the blocks' register sets.
TEST(ResamplerTest, BlockedConversionSumsEachOutputAsALoneOne) {
    constexpr ResamplerConfig odd{20, 512, 8.6, 0.95};
    for (const ResamplerConfig& config : {ResamplerConfig{}, odd}) {
        const char* settings = config.half_width == odd.half_width ? "half-width 20" : "default settings";
        for (std::uint32_t factor : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u}) {
            SCOPED_TRACE(::testing::Message() << "down by " << factor << ", " << settings);
            const Resampler resampler(8000 * factor, 8000, config);
            const std::vector<float> input = test_signals::noise(600 * factor + 2 * resampler.kernel().half_width, 6);
            const std::vector<float> output = resampler.process(input);
            for (std::size_t j = 0; j < output.size(); ++j) {
                ASSERT_EQ(output[j], resampler.sample_at(input, static_cast<double>(factor) * static_cast<double>(j))) << j;
            }
        }
        // Up by 2, 3 and 2.76 (every input position starts two or three outputs' windows, which
        // are summed together), on odd lengths.
        for (auto [from, to] : {std::pair{44100u, 16000u}, std::pair{48000u, 44100u}, std::pair{44100u, 48000u},
                                std::pair{16000u, 44100u}, std::pair{48000u, 96000u}, std::pair{16000u, 48000u},
                                std::pair{22050u, 48000u}}) {
            SCOPED_TRACE(::testing::Message() << from << " to " << to << ", " << settings);
            const Resampler resampler(from, to, config);
            const std::vector<float> input = test_signals::noise(from / 2 + 3, 8);
            EXPECT_EQ(resampler.process(input), resampler.process_parallel(input, 1));
        }
    }
}

// Each vector width has its own loops; all must sum alike, so the output never depends on the
// machine. Widths above the machine's are not available and leave the widest it has.
TEST(ResamplerTest, EveryVectorWidthGivesTheSameOutput) {
    const VectorWidth widest = vector_width();
    constexpr ResamplerConfig odd{20, 512, 8.6, 0.95};
    struct Row {
        std::uint32_t from, to;
    } rows[] = {{44100, 48000}, {48000, 16000}, {48000, 44100}, {96000, 48000}, {44100, 16000}, {40000, 8000}, {24000, 48000},
               {16000, 48000}, {48000, 96000}, {16000, 44100}, {16000, 96000}, {16000, 88200}, {96000, 16000},
               {88200, 16000}};
    for (const ResamplerConfig& config : {ResamplerConfig{}, odd}) {
        const char* settings = config.half_width == odd.half_width ? "half-width 20" : "default settings";
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.from << " to " << row.to << ", " << settings);
            const Resampler resampler(row.from, row.to, config);
            const std::vector<float> input = test_signals::noise(row.from / 4, 2);
            const std::vector<float> expected = resampler.process(input);
            for (VectorWidth width : {VectorWidth::portable, VectorWidth::avx, VectorWidth::avx512}) {
                SCOPED_TRACE(::testing::Message() << "width " << static_cast<int>(width));
                limit_vector_width(width);
                EXPECT_LE(static_cast<int>(vector_width()), static_cast<int>(width));
                EXPECT_EQ(resampler.process(input), expected);
                EXPECT_EQ(resampler.process_parallel(input, 7), expected);
            }
            limit_vector_width(VectorWidth::avx512);
            EXPECT_EQ(vector_width(), widest);
        }
    }
}

// Output j of a conversion down by the whole factor `factor` (every output of phase 0), summed
// as the converter sums: each product rounded and then added, lane l of sixteen summing taps
// l, l + 16, ... of the whole groups, the remaining taps in order, lanes l and l + 8 added, the
// eight combined pairwise and the remainder last. The weights are the table read at whole
// distances by linear interpolation.
float summed_as_documented(const Resampler& resampler, std::span<const float> input, std::size_t factor, std::size_t j) {
    const std::span<const float> table = resampler.kernel_table();
    const std::size_t half_width = resampler.kernel().half_width;
    const std::size_t steps = table.size() - 1;
    const std::size_t taps = 2 * half_width;
    const std::size_t whole = taps / 16 * 16;
    const std::size_t start = factor * j + 1 - half_width;
    float acc[16] = {};
    float tail = 0.0f;
    for (std::size_t t = 0; t < taps; ++t) {
        const double distance = std::fabs(static_cast<double>(t) + 1.0 - static_cast<double>(half_width));
        float weight = 0.0f;
        if (distance < static_cast<double>(half_width)) {
            const double p = distance / static_cast<double>(half_width) * static_cast<double>(steps);
            const auto i = static_cast<std::size_t>(std::floor(p));
            const std::size_t next = std::min(i + 1, steps);
            const float fraction = static_cast<float>(p - static_cast<double>(i));
            const float rise = (table[next] - table[i]) * fraction;
            weight = table[i] + rise;
        }
        const float product = input[start + t] * weight;
        if (t < whole) {
            acc[t % 16] = acc[t % 16] + product;
        } else {
            tail = tail + product;
        }
    }
    float p[8];
    for (std::size_t l = 0; l < 8; ++l) p[l] = acc[l] + acc[l + 8];
    return (((p[0] + p[4]) + (p[1] + p[5])) + ((p[2] + p[6]) + (p[3] + p[7]))) + tail;
}

// At every width, how many of outputs [first, last) of converting `input` differ from the
// documented sums of `summed` taken down by `factor`.
void expect_documented_sums_at_every_width(const Resampler& resampler, std::span<const float> input,
                                            std::span<const float> summed, std::size_t factor, std::size_t first,
                                            std::size_t last) {
    for (VectorWidth width : {VectorWidth::portable, VectorWidth::avx, VectorWidth::avx512}) {
        SCOPED_TRACE(::testing::Message() << "width " << static_cast<int>(width));
        limit_vector_width(width);
        const std::vector<float> output = resampler.process(input);
        std::size_t differing = 0;
        for (std::size_t j = first; j < last; ++j) {
            if (output[j] != summed_as_documented(resampler, summed, factor, j)) ++differing;
        }
        EXPECT_EQ(differing, 0u) << "of " << last - first;
    }
}

// The output is defined by its arithmetic, not by the machine's instructions: a multiply-add
// fused on one machine and not on another would round differently. Interior outputs of the
// default kernel (whole groups only) and of a half-width of 20 (a remainder of eight taps),
// down by 3, match the documented sums bit for bit at every width.
TEST(ResamplerTest, OutputsAreTheDocumentedSumsOfRoundedProducts) {
    const VectorWidth widest = vector_width();
    for (const ResamplerConfig& config : {ResamplerConfig{}, ResamplerConfig{20, 512, 8.6, 0.95}}) {
        const Resampler resampler(48000, 16000, config);
        SCOPED_TRACE(::testing::Message() << "half-width " << resampler.kernel().half_width);
        const std::vector<float> input = test_signals::noise(12000, 4);
        const std::size_t first = resampler.kernel().half_width / 3 + 1;
        const std::size_t last = (input.size() - resampler.kernel().half_width) / 3 - 1;
        expect_documented_sums_at_every_width(resampler, input, input, 3, first, last);
        limit_vector_width(widest);
    }
}

// Down by more than two, a first stage by a whole factor is taken only where the input rate over
// that factor is still at least twice the output rate; with it the kernel counts its half-width
// at the intermediate rate. Other settings, and the conversions that stay single, keep one stage.
TEST(ResamplerTest, AFirstStageIsTakenWhereTheIntermediateRateKeepsTwiceTheOutputRate) {
    struct Row {
        std::uint32_t from, to, down, up;
        std::size_t half_width;
    } rows[] = {{96000, 16000, 3, 1, 128}, {88200, 16000, 2, 1, 184}, {96000, 8000, 6, 1, 128}, {48000, 16000, 1, 1, 192},
                {44100, 16000, 1, 1, 184}, {96000, 48000, 1, 1, 128}, {88200, 44100, 1, 1, 128}, {16000, 88200, 1, 2, 64},
                {16000, 96000, 1, 1, 64}, {16000, 44100, 1, 1, 64}, {22050, 96000, 1, 2, 64}, {44100, 48000, 1, 1, 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.from << " to " << row.to);
        const Resampler resampler(row.from, row.to);
        EXPECT_EQ(resampler.decimation(), row.down);
        EXPECT_EQ(resampler.interpolation(), row.up);
        EXPECT_EQ(resampler.second_stage() != nullptr, row.up > 1);
        EXPECT_EQ(resampler.kernel().half_width, row.half_width);
        EXPECT_EQ(resampler.decimation_weights().size() % 16, 0u);
        EXPECT_EQ(resampler.decimation_weights().empty(), row.down == 1);
    }
    EXPECT_EQ(Resampler(96000, 16000, ResamplerConfig{20, 512, 8.6, 0.95}).decimation(), 1u);
    EXPECT_EQ(Resampler(16000, 88200, ResamplerConfig{20, 512, 8.6, 0.95}).interpolation(), 1u);
}

// Up by more than four, the output is the second stage's reading of the input converted up by
// 2 (silence beyond both ends), bit for bit at every width, edges included.
TEST(ResamplerTest, UpInTwoStagesIsTheShortKernelReadingTheInputUpByTwo) {
    const VectorWidth widest = vector_width();
    for (auto [from, to] : {std::pair{16000u, 88200u}, std::pair{22050u, 96000u}}) {
        SCOPED_TRACE(::testing::Message() << from << " to " << to);
        const Resampler resampler(from, to);
        ASSERT_NE(resampler.second_stage(), nullptr);
        const Resampler doubling(from, 2 * from);
        const std::vector<float> input = test_signals::noise(from / 8 + 5, 4);
        for (VectorWidth width : {VectorWidth::portable, VectorWidth::avx, VectorWidth::avx512}) {
            SCOPED_TRACE(::testing::Message() << "width " << static_cast<int>(width));
            limit_vector_width(width);
            const std::vector<float> output = resampler.process(input);
            const std::vector<float> twice = resampler.second_stage()->process(doubling.process(input));
            ASSERT_EQ(output.size(), twice.size());
            std::size_t differing = 0;
            for (std::size_t j = 0; j < output.size(); ++j) differing += output[j] != twice[j] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "of " << output.size();
        }
    }
    limit_vector_width(widest);
}

// The first stage sums as every kernel does: intermediate sample i is the documented sum of the
// input at 3i with its weights at whole distances, and output j the documented sum of those at
// 2j (96 kHz to 16 kHz as 3 then 2), bit for bit at every width.
TEST(ResamplerTest, AFirstStageSumsItsRoundedProductsAsDocumented) {
    const VectorWidth widest = vector_width();
    const Resampler resampler(96000, 16000);
    ASSERT_EQ(resampler.decimation(), 3u);
    const std::span<const float> w = resampler.decimation_weights();
    const std::size_t taps = w.size();
    const std::vector<float> input = test_signals::noise(24000, 4);
    // Intermediate samples whose windows lie inside the input (the others read silence).
    const std::size_t first_inside = (taps / 2 - 1 + 2) / 3;
    const std::size_t last_inside = (input.size() - 1 - taps / 2) / 3;
    std::vector<float> intermediate(last_inside + 1, 0.0f);
    for (std::size_t i = first_inside; i <= last_inside; ++i) {
        float acc[16] = {};
        for (std::size_t t = 0; t < taps; ++t) acc[t % 16] = acc[t % 16] + input[3 * i + t + 1 - taps / 2] * w[t];
        float p[8];
        for (std::size_t l = 0; l < 8; ++l) p[l] = acc[l] + acc[l + 8];
        intermediate[i] = ((((p[0] + p[4]) + (p[1] + p[5])) + ((p[2] + p[6]) + (p[3] + p[7]))) + 0.0f);
    }
    const std::size_t half_width = resampler.kernel().half_width;
    const std::size_t first = (first_inside + half_width) / 2 + 1;
    const std::size_t last = (last_inside - half_width) / 2;
    expect_documented_sums_at_every_width(resampler, input, intermediate, 2, first, last);
    limit_vector_width(widest);
}

// A fading tail reaches denormal levels; the parallel blocks run with flush-to-zero, and so
// must the serial conversion for the two to agree.
TEST(ResamplerTest, DenormalInputConvertsTheSameSeriallyAndInParallel) {
    const Resampler resampler(44100, 48000);
    std::vector<float> input = test_signals::noise(4000, 4);
    for (auto& v : input) v *= 1e-39f;
    const std::vector<float> serial = resampler.process(input);
    EXPECT_EQ(resampler.process_parallel(input, 100), serial);
    std::vector<float> updated(serial.size(), 1.0f);
    resampler.update_span(input, updated, 0, 4000);
    EXPECT_EQ(updated, serial);
}

TEST(ResamplerTest, SampleAtAgreesWithProcess) {
    for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{44100u, 48001u}, std::pair{16000u, 88200u},
                            std::pair{88200u, 16000u}}) {
        const Resampler resampler(from, to);
        const std::vector<float> input = test_signals::noise(2000, 3);
        const std::vector<float> output = resampler.process(input);
        // Positions are exact rationals in `process`; j / ratio in double may land just below a
        // whole input position, which moves the outermost tap onto the kernel's edge value
        // (about 1e-5 of the signal).
        for (std::size_t j = 0; j < output.size(); j += 13) {
            ASSERT_NEAR(output[j], resampler.sample_at(input, static_cast<double>(j) / resampler.ratio()), 5e-5f) << j;
        }
    }
}

// A view of the first n samples of a longer buffer converts exactly as a copy of those n: no
// tap reads the sample past the view's end (which exact-size inputs would not show).
TEST(ResamplerTest, APrefixViewConvertsLikeACopyOfIt) {
    const std::vector<float> longer = test_signals::noise(1000, 9);
    for (const auto& [in_rate, out_rate] : {std::pair{44100u, 48000u}, std::pair{48000u, 16000u}, std::pair{8000u, 8000u},
                                            std::pair{96000u, 16000u}, std::pair{16000u, 88200u}}) {
        const Resampler resampler(in_rate, out_rate);
        for (std::size_t n : {std::size_t{1}, std::size_t{37}, std::size_t{600}}) {
            SCOPED_TRACE(::testing::Message() << in_rate << " to " << out_rate << ", n " << n);
            const std::vector<float> copy(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(n));
            const std::span<const float> view = std::span(longer).first(n);
            const std::vector<float> expected = resampler.process(copy);
            EXPECT_EQ(resampler.process(view), expected);
            EXPECT_EQ(resampler.process_parallel(view, 7), expected);
            EXPECT_EQ(resampler.sample_at(view, static_cast<double>(n) - 0.5), resampler.sample_at(copy, static_cast<double>(n) - 0.5));
        }
    }
}

TEST(ResamplerTest, SampleAtANanPositionReadsAtZero) {
    const Resampler resampler(44100, 48000);
    const std::vector<float> input = test_signals::noise(200, 5);
    const float at_zero = resampler.sample_at(input, 0.0);
    EXPECT_NE(at_zero, 0.0f);
    EXPECT_EQ(resampler.sample_at(input, std::numeric_limits<double>::quiet_NaN()), at_zero);
}

// Positions far beyond either end read only silence; the tap indices must not overflow on
// the way (the sanitizer build checks that).
TEST(ResamplerTest, SampleAtFarOutsideTheInputReadsSilence) {
    for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{96000u, 16000u}, std::pair{16000u, 88200u}}) {
        const Resampler resampler(from, to);
        const std::vector<float> input = test_signals::noise(200, 5);
        const double inf = std::numeric_limits<double>::infinity();
        for (double position : {1e300, -1e300, inf, -inf, 9.3e18, -9.3e18, 1e6, -1e6}) {
            EXPECT_EQ(resampler.sample_at(input, position), 0.0f) << position;
        }
    }
}

TEST(ResamplerTest, UpdateSpanTurnsTheOldOutputIntoTheNewOne) {
    for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{48000u, 16000u}, std::pair{44100u, 48001u},
                            std::pair{96000u, 16000u}, std::pair{88200u, 16000u}, std::pair{16000u, 88200u}}) {
        SCOPED_TRACE(::testing::Message() << from << " to " << to);
        const Resampler resampler(from, to);
        std::vector<float> input = test_signals::noise(5000, 1);
        std::vector<float> output = resampler.process(input);
        for (std::int64_t i = 2000; i < 2300; ++i) input[static_cast<std::size_t>(i)] *= -0.5f;
        const std::vector<float> before = output;
        resampler.update_span(input, output, 2000, 2300);
        EXPECT_EQ(output, resampler.process(input));
        EXPECT_EQ(output.front(), before.front());  // far outside the span: untouched
        // A span at the very start (negative margin) and one past the end are handled.
        input[0] = 0.25f;
        resampler.update_span(input, output, 0, 1);
        input[4999] = -0.75f;
        resampler.update_span(input, output, 4999, 5000);
        EXPECT_EQ(output, resampler.process(input));
    }
}

}  // namespace
}  // namespace zandrel_vocrest_math::resample
