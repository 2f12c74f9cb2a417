// The per-grain and per-sample paths of the grain engines never allocate.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_render/psola.h"
#include "zandrel_vocrest_render/sinc_kernel.h"
#include "zandrel_vocrest_testing/allocation_counter.h"

namespace zp = zandrel_vocrest_render::psola;
namespace zr = zandrel_vocrest_render::resample;
using zandrel_vocrest_testing::allocation_count;

// Builds the source, the output, the kernel, its table and the reader first, then checks that the
// allocation counter stands still over twenty rounds of adding grains and sinc reads. The set-up
// may allocate; the calls inside the loop may not.
TEST(GrainNoAllocationTest, GrainsAndReadsDoNotAllocate) {
    std::vector<float> source(20000);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
    std::vector<double> stretched(source.begin(), source.end());
    std::vector<float> out(4000, 0.0f);
    const zr::SincKernel kernel(32, 4096, 9.0);
    const auto table = zr::BandLimitedReader::tabulate(kernel, 0.8);
    const std::vector<zr::BandLimitedReader::Table> tables{table};
    zr::BandLimitedReader reader(kernel, tables);
    std::vector<double> run(600);
    // Taken after the last buffer is built, since the vectors' own allocations would otherwise
    // count.
    const std::size_t before = allocation_count();
    double sink = 0.0;
    for (int g = 0; g < 20; ++g) {
        const double t = 10000.0 + 150.3 * g;
        zp::add_grain(source, zp::Grain{5000.0 + 97.7 * g, 240.0, 1.0}, 9000, &kernel, out, t, 1.0f);
        zp::add_grain(source, zp::Grain{5000.0 + 97.7 * g, 240.0, 0.9}, 9000, &kernel, out, t, 1.0f);
        zp::add_grain(source, zp::Grain{5000.0 + 97.7 * g, 240.0, 1.1}, 9000, nullptr, out, t, 0.5f);
        zr::read_sinc_run(source, kernel, 3000.25 + g, run);
        // The only table was made for 0.8, so 0.7 and 1.0 also cover values without a table of
        // their own.
        sink += reader.read(stretched, 4000.5 + g, 0.8) + reader.read(stretched, 4000.5 + g, 0.7) +
                reader.read(stretched, 4000.5 + g, 1.0);
    }
    EXPECT_EQ(allocation_count(), before);
    // Using the sum gives the reads a visible result.
    EXPECT_NE(sink, 0.0);
}
