// Winograd's minimal filtering along the kernel rows of a 2-d convolution: a tile of m output
// rows of a kernel r rows high is computed from n = m + r - 1 transformed input rows, each a
// one-row convolution with a transformed kernel, so every output costs n / m one-row terms per
// kernel column instead of r. The transforms come from interpolating at n - 1 small points and
// at infinity; they round differently from the plain sums, by a few units in the last place of
// the terms' magnitudes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zandrel_vocrest_nn::onnx::ops {

/// The three matrices of F(m, r) for correlation along one axis:
///   y[k] = sum_j g[j] d[k + j] = sum_i output[k][i] (sum_j kernel[i][j] g[j]) (sum_t data[i][t] d[t]).
struct RowTransform {
    int m = 0, r = 0, n = 0;
    std::vector<float> data;      // [n][n], exact small fractions
    std::vector<double> kernel;   // [n][r], applied to the weights once, in double
    std::vector<float> output;    // [m][n], exact small fractions
};

/// The data and output transforms of F(m, r) as fixed arrays (up to ten transformed rows), so
/// that the kernels can know them at compile time: their zero terms and broadcasts then leave
/// the column loops.
struct RowTransformCoefficients {
    int m = 0, r = 0, n = 0;
    float data[10][10] = {};     // [n][n]
    float output[10][10] = {};   // [m][n]
};

/// The points of the interpolation, in the order they are taken (then infinity).
inline constexpr double row_transform_points[9] = {0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 1.5, -1.5};

/// Coefficients (lowest first) of the product of (x - p_l) over the first `finite` points but the
/// one at `skip` (all of them when `skip` is out of range).
constexpr void point_product(int finite, int skip, double (&c)[10]) {
    for (double& e : c) e = 0.0;
    c[0] = 1.0;
    int size = 1;
    for (int l = 0; l < finite; ++l) {
        if (l == skip) continue;
        double next[10] = {};
        for (int k = 0; k < size; ++k) {
            next[k + 1] += c[k];
            next[k] -= row_transform_points[l] * c[k];
        }
        for (int k = 0; k < 10; ++k) c[k] = next[k];
        ++size;
    }
}

/// The data and output transforms for 1 <= m, 2 <= r, m + r - 1 <= 10 (all zero otherwise).
constexpr RowTransformCoefficients row_transform_coefficients(int m, int r) {
    RowTransformCoefficients t;
    const int n = m + r - 1;
    if (m < 1 || r < 2 || n > 10) return t;
    t.m = m;
    t.r = r;
    t.n = n;
    const int finite = n - 1;
    for (int i = 0; i < n; ++i) {
        double c[10] = {};
        point_product(finite, i < finite ? i : -1, c);
        for (int k = 0; k < n; ++k) t.data[i][k] = static_cast<float>(c[k]);
    }
    for (int i = 0; i < finite; ++i) {
        double power = 1.0;
        for (int k = 0; k < m; ++k, power *= row_transform_points[i]) t.output[k][i] = static_cast<float>(power);
    }
    t.output[m - 1][finite] = 1.0f;
    return t;
}

/// Output rows per tile of the transformed convolutions for a kernel of `kernel_rows` rows (3,
/// 5 or 7): as many as ten transformed rows allow, at most 6 (for five rows: 10 transformed
/// rows, 3 times fewer multiply-adds).
constexpr int winograd_tile_rows(std::int64_t kernel_rows) { return kernel_rows >= 7 ? 4 : 6; }

/// The transform of m output rows for an r-row kernel, 1 <= m, 2 <= r, m + r - 1 <= 10; built
/// once per pair and kept for the process.
const RowTransform& row_transform(int m, int r);

/// Scratch blocks of one size lent to the jobs of one call: a job takes a block another job
/// has given back, else one of the `region_blocks` consecutive blocks at `region` (memory the
/// caller keeps, already faulted in), else a new one, so no more are made than jobs run at once.
class ScratchBlocks {
public:
    explicit ScratchBlocks(std::size_t floats, float* region = nullptr, std::size_t region_blocks = 0)
        : floats_(floats), region_(region), region_blocks_(region ? region_blocks : 0) {}

    /// A block for the lifetime of one job.
    class Lease {
    public:
        explicit Lease(ScratchBlocks& blocks) : blocks_(blocks), block_(blocks.take()) {}
        ~Lease() { blocks_.give(block_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        float* data() { return block_; }

    private:
        ScratchBlocks& blocks_;
        float* block_;
    };

private:
    float* take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                float* block = free_.back();
                free_.pop_back();
                return block;
            }
            if (region_used_ < region_blocks_) return region_ + floats_ * region_used_++;
        }
        auto block = std::make_unique<float[]>(floats_);
        float* data = block.get();
        std::lock_guard lock(mutex_);
        owned_.push_back(std::move(block));
        return data;
    }
    // Never throws: a block that finds no room on the free list is kept until the call ends.
    void give(float* block) noexcept {
        std::lock_guard lock(mutex_);
        try {
            free_.push_back(block);
        } catch (...) {
        }
    }

    std::size_t floats_;
    float* region_;
    std::size_t region_blocks_, region_used_ = 0;
    std::mutex mutex_;
    std::vector<float*> free_;
    std::vector<std::unique_ptr<float[]>> owned_;
};

}  // namespace zandrel_vocrest_nn::onnx::ops
