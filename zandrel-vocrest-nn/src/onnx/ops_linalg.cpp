// Matrix operators on OpenBLAS: MatMul, Gemm, Conv (1-d and 2-d, strides, dilations, groups,
// padding) as tiled im2col and matrix products, and a direct Einsum for small contractions.
// Large products run as tiles of output columns on the run's pool, one single-threaded BLAS
// call per tile; the tile widths follow from the shapes alone.

#include <cblas.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "onnx/ops.h"
#include "onnx/ops_common.h"
#include "onnx/tiles.h"
#include "zandrel_vocrest_nn/conv_direct.h"

namespace zandrel_vocrest_nn::onnx::ops {

// OpenBLAS is opened when a model is loaded rather than linked: a process that never loads a
// network then never starts its workers, and one that does asks it for one thread before it
// starts, so it starts none (a run spreads its own tiles over the compute pool and calls BLAS
// from several threads at once, which the threaded build, unlike the serial one, allows). The
// opening (tens of milliseconds of symbol binding) runs on a thread of its own, beside the
// model's first steps.
namespace {

// Before any other thread exists: the library reads this when it is opened.
const bool one_blas_thread = [] { return setenv("OPENBLAS_NUM_THREADS", "1", 0) == 0; }();

struct Blas {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&cblas_dgemm) dgemm = nullptr;
};

const Blas& blas() {
    static const Blas loaded = [] {
        Blas b;
        void* library = dlopen(ZANDREL_VOCREST_OPENBLAS_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!library) library = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return b;
        if (auto set = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads"))) set(1);
        b.sgemm = reinterpret_cast<decltype(&cblas_sgemm)>(dlsym(library, "cblas_sgemm"));
        b.dgemm = reinterpret_cast<decltype(&cblas_dgemm)>(dlsym(library, "cblas_dgemm"));
        return b;
    }();
    return loaded;
}

// Without the library: the same product by plain loops (slow, but a run still gives its values).
template <typename T>
void plain_gemm(bool trans_a, bool trans_b, std::int64_t m, std::int64_t n, std::int64_t k, T alpha, const T* a,
                std::int64_t lda, const T* b, std::int64_t ldb, T beta, T* c, std::int64_t ldc) {
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
            T sum = 0;
            for (std::int64_t p = 0; p < k; ++p)
                sum += (trans_a ? a[p * lda + i] : a[i * lda + p]) * (trans_b ? b[j * ldb + p] : b[p * ldb + j]);
            c[i * ldc + j] = alpha * sum + (beta == T(0) ? T(0) : beta * c[i * ldc + j]);
        }
}

}  // namespace

void use_calling_thread_for_blas() {
    (void)one_blas_thread;
    // Opened on a thread of its own, beside what the caller does before its first product (the
    // model's first run reads its input and resamples it); a product that comes first waits
    // for the opening. Without another thread the first product opens it.
    static std::once_flag opening;
    std::call_once(opening, [] {
        try {
            std::thread([] { (void)blas(); }).detach();
        } catch (const std::system_error&) {
        }
    });
}

namespace {

// C[m, n] = A[m, k] * B[k, n] (+ beta * C), row-major with leading dimensions.
void gemm(bool trans_a, bool trans_b, std::int64_t m, std::int64_t n, std::int64_t k, float alpha, const float* a,
          std::int64_t lda, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc) {
    if (m == 0 || n == 0) return;
    if (k == 0) {
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0f ? 0.0f : c[i * ldc + j] * beta;
        return;
    }
    if (!blas().sgemm) {
        plain_gemm(trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        return;
    }
    blas().sgemm(CblasRowMajor, trans_a ? CblasTrans : CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans,
                static_cast<blasint>(m), static_cast<blasint>(n), static_cast<blasint>(k), alpha, a,
                static_cast<blasint>(lda), b, static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

void gemm(bool trans_a, bool trans_b, std::int64_t m, std::int64_t n, std::int64_t k, double alpha, const double* a,
          std::int64_t lda, const double* b, std::int64_t ldb, double beta, double* c, std::int64_t ldc) {
    if (m == 0 || n == 0) return;
    if (k == 0) {
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0 ? 0.0 : c[i * ldc + j] * beta;
        return;
    }
    if (!blas().dgemm) {
        plain_gemm(trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        return;
    }
    blas().dgemm(CblasRowMajor, trans_a ? CblasTrans : CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans,
                static_cast<blasint>(m), static_cast<blasint>(n), static_cast<blasint>(k), alpha, a,
                static_cast<blasint>(lda), b, static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

constexpr std::int64_t blas_limit = 0x7fffffff;

// Column tiles of about 512 KiB keep the im2col buffer in the second-level cache.
constexpr std::int64_t conv_tile_floats = std::int64_t{1} << 17;

// Products of fewer multiply-adds stay one call on the calling thread.
constexpr std::int64_t parallel_product = std::int64_t{1} << 21;
// Output columns per tile of a split product.
constexpr std::int64_t product_tile_columns = 256;

// C = A * B as tiles of output columns (row-major, no transposes). Each tile is its own
// product over the whole k, so its values depend only on the shapes.
template <typename T>
void tiled_gemm(ComputePool* pool, std::int64_t m, std::int64_t n, std::int64_t k, const T* a, std::int64_t lda,
                const T* b, std::int64_t ldb, T* c, std::int64_t ldc) {
    if (m * n * std::max<std::int64_t>(k, 1) < parallel_product || n <= product_tile_columns) {
        gemm(false, false, m, n, k, T(1), a, lda, b, ldb, T(0), c, ldc);
        return;
    }
    for_each_tile(pool, tile_count(n, product_tile_columns), [&](std::size_t t) {
        const std::int64_t j0 = static_cast<std::int64_t>(t) * product_tile_columns;
        const std::int64_t j1 = std::min(n, j0 + product_tile_columns);
        gemm(false, false, m, j1 - j0, k, T(1), a, lda, b + j0, ldb, T(0), c + j0, ldc);
    });
}

}  // namespace

Result<void> matmul(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& a = *ctx.inputs[0];
    const Value& b = *ctx.inputs[1];
    if (a.type != b.type || (a.type != ElementType::f32 && a.type != ElementType::f64))
        return fail("expects two float tensors of one type");
    if (a.rank() == 0 || b.rank() == 0) return fail("expects tensors of rank 1 or more");
    Shape as = a.shape, bs = b.shape;
    const bool a_vec = as.size() == 1, b_vec = bs.size() == 1;
    if (a_vec) as.insert(as.begin(), 1);
    if (b_vec) bs.push_back(1);
    const std::int64_t m = as[as.size() - 2], k = as.back();
    const std::int64_t k2 = bs[bs.size() - 2], n = bs.back();
    if (k != k2) return fail("shapes " + shape_text(a.shape) + " and " + shape_text(b.shape) + " do not multiply");
    if (m > blas_limit || n > blas_limit || k > blas_limit) return fail("matrix too large");
    Shape a_batch(as.begin(), as.end() - 2), b_batch(bs.begin(), bs.end() - 2);
    auto batch = broadcast_shapes(a_batch, b_batch);
    if (!batch) return fail(batch.error());
    Shape out_shape = *batch;
    if (!a_vec) out_shape.push_back(m);
    if (!b_vec) out_shape.push_back(n);
    return dispatch(a.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        if constexpr (std::is_floating_point_v<T>) {
            T* out = nullptr;
            ctx.outputs[0] = make_value<T>(out_shape, out, a.type);
            const T* pa = a.get<T>();
            const T* pb = b.get<T>();
            // Batch offsets by broadcasting the batch shapes against each other.
            std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
            if (batch->empty()) {
                pairs.emplace_back(0, 0);
            } else {
                for_each_broadcast<2>(*batch, {&a_batch, &b_batch}, [&](std::int64_t len, const auto& off, const auto& st) {
                    for (std::int64_t i = 0; i < len; ++i) pairs.emplace_back(off[0] + i * st[0], off[1] + i * st[1]);
                });
            }
            // A whole batch of A against one B is one product with more rows.
            const bool b_shared = std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == pairs[0].second; });
            bool a_contiguous = true;
            for (std::size_t i = 0; i < pairs.size(); ++i) a_contiguous = a_contiguous && pairs[i].first == static_cast<std::int64_t>(i);
            if (b_shared && a_contiguous && pairs.size() > 1 && static_cast<std::int64_t>(pairs.size()) * m <= blas_limit) {
                tiled_gemm<T>(ctx.pool, static_cast<std::int64_t>(pairs.size()) * m, n, k, pa, k, pb + pairs[0].second * k * n,
                              n, out, n);
                return {};
            }
            const std::int64_t each = m * n * std::max<std::int64_t>(k, 1);
            if (pairs.size() > 1 && each < parallel_product &&
                saturating_mul(each, static_cast<std::int64_t>(pairs.size())) >= parallel_product) {
                // Many small products: one tile each.
                for_each_tile(ctx.pool, static_cast<std::int64_t>(pairs.size()), [&](std::size_t i) {
                    gemm(false, false, m, n, k, T(1), pa + pairs[i].first * m * k, k, pb + pairs[i].second * k * n, n, T(0),
                         out + static_cast<std::int64_t>(i) * m * n, n);
                });
                return {};
            }
            for (std::size_t i = 0; i < pairs.size(); ++i)
                tiled_gemm<T>(ctx.pool, m, n, k, pa + pairs[i].first * m * k, k, pb + pairs[i].second * k * n, n,
                              out + static_cast<std::int64_t>(i) * m * n, n);
        }
        return {};
    });
}

Result<void> gemm_op(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& a = *ctx.inputs[0];
    const Value& b = *ctx.inputs[1];
    const Value* c = ctx.input(2);
    if (a.type != ElementType::f32 || b.type != ElementType::f32 || (c && c->type != ElementType::f32))
        return fail("expects float tensors");
    if (a.rank() != 2 || b.rank() != 2) return fail("expects matrices");
    const bool ta = ctx.node.attr_int("transA", 0) != 0;
    const bool tb = ctx.node.attr_int("transB", 0) != 0;
    const float alpha = ctx.node.attr_float("alpha", 1.0f);
    const float beta = ctx.node.attr_float("beta", 1.0f);
    const std::int64_t m = ta ? a.shape[1] : a.shape[0];
    const std::int64_t k = ta ? a.shape[0] : a.shape[1];
    const std::int64_t k2 = tb ? b.shape[1] : b.shape[0];
    const std::int64_t n = tb ? b.shape[0] : b.shape[1];
    if (k != k2) return fail("shapes " + shape_text(a.shape) + " and " + shape_text(b.shape) + " do not multiply");
    if (m > blas_limit || n > blas_limit || k > blas_limit) return fail("matrix too large");
    float* out = nullptr;
    ctx.outputs[0] = make_value<float>(Shape{m, n}, out);
    float use_beta = 0.0f;
    if (c && c->count() > 0) {
        const Shape target{m, n};
        auto s = broadcast_shapes(c->shape, target);
        if (!s || *s != target) return fail("bias " + shape_text(c->shape) + " does not broadcast to " + shape_text(target));
        const float* pc = c->get<float>();
        float* cursor = out;
        for_each_broadcast<1>(target, {&c->shape}, [&](std::int64_t len, const auto& off, const auto& st) {
            for (std::int64_t i = 0; i < len; ++i) cursor[i] = pc[off[0] + i * st[0]];
            cursor += len;
        });
        use_beta = beta;
    }
    gemm(ta, tb, m, n, k, alpha, a.get<float>(), a.shape[1], b.get<float>(), b.shape[1], use_beta, out, n);
    return {};
}

// ---- convolution ----------------------------------------------------------------------

namespace {

struct ConvShape {
    const float* in;
    const float* weights;
    float* out;
    std::int64_t batch, channels, m, group;
    std::int64_t ih, iw, oh, ow, kh, kw, dh, dw, ph, pw;
    std::int64_t sh = 1, sw = 1;
    ComputePool* pool = nullptr;
};

// About 2 MiB of row-shifted columns per tile.
constexpr std::int64_t row_shift_tile_floats = std::int64_t{1} << 19;

// How the kh vertical shifts are summed: one product per kernel row accumulated into the
// output, or one product for all kernel rows at once (kh times the output rows over the
// whole tile) followed by a shifted sum.
enum class ShiftSum { product_per_row, stacked_product };

void conv_row_shift(const ConvShape& c, ShiftSum sum);
void conv_im2col(const ConvShape& c);

}  // namespace

namespace {

// What a Conv node makes of an input and weights of these shapes: its groups, and per spatial
// axis the kernel, stride, dilation, input and output sizes and the padding before it.
struct ConvGeometry {
    std::size_t sd = 0;   // spatial dimensions
    std::int64_t group = 1;
    std::vector<std::int64_t> kernel, strides, dilations, in_size, out_size, pad_begin;
};

Result<ConvGeometry> conv_geometry(const Node& node, const Shape& x, const Shape& w) {
    if (x.size() != 3 && x.size() != 4) return fail("only 1-d and 2-d convolutions are supported, input " + shape_text(x));
    if (w.size() != x.size()) return fail("weights " + shape_text(w) + " do not match input " + shape_text(x));
    ConvGeometry g;
    const std::size_t sd = g.sd = x.size() - 2;
    g.group = node.attr_int("group", 1);
    const std::int64_t group = g.group, channels = x[1], m = w[0];
    if (group <= 0 || channels % group != 0 || m % group != 0 || w[1] * group != channels)
        return fail("weights " + shape_text(w) + " do not match input " + shape_text(x) + " in " + std::to_string(group) +
                    " groups");
    std::vector<std::int64_t>& kernel = g.kernel;
    kernel.assign(w.begin() + 2, w.end());
    if (auto ks = node.attr_ints("kernel_shape"); !ks.empty() && ks != kernel)
        return fail("kernel_shape does not match the weights");
    std::vector<std::int64_t>& strides = g.strides;
    std::vector<std::int64_t>& dilations = g.dilations;
    strides = node.attr_ints("strides");
    dilations = node.attr_ints("dilations");
    std::vector<std::int64_t> pads = node.attr_ints("pads");
    if (strides.empty()) strides.assign(sd, 1);
    if (dilations.empty()) dilations.assign(sd, 1);
    if (pads.empty()) pads.assign(2 * sd, 0);
    if (strides.size() != sd || dilations.size() != sd || pads.size() != 2 * sd) return fail("attribute lengths do not match the input");
    const std::string auto_pad = node.attr_string("auto_pad", "NOTSET");
    std::vector<std::int64_t>& in_size = g.in_size;
    std::vector<std::int64_t>& out_size = g.out_size;
    std::vector<std::int64_t>& pad_begin = g.pad_begin;
    in_size.assign(x.begin() + 2, x.end());
    out_size.assign(sd, 0);
    pad_begin.assign(sd, 0);
    for (std::size_t i = 0; i < sd; ++i) {
        if (strides[i] <= 0 || dilations[i] <= 0 || kernel[i] <= 0) return fail("bad strides, dilations or kernel");
        // Bounded so that the size arithmetic below cannot overflow, whatever a file declares.
        constexpr std::int64_t most = std::int64_t{1} << 31;
        if (strides[i] > most || dilations[i] > most || kernel[i] > most || pads[i] < 0 || pads[i + sd] < 0 ||
            pads[i] > most || pads[i + sd] > most)
            return fail("bad strides, dilations, kernel or pads");
        const std::int64_t extent = (kernel[i] - 1) * dilations[i] + 1;
        if (auto_pad == "NOTSET") {
            pad_begin[i] = pads[i];
            const std::int64_t span = in_size[i] + pads[i] + pads[i + sd] - extent;
            out_size[i] = span < 0 ? 0 : span / strides[i] + 1;
        } else if (auto_pad == "VALID") {
            pad_begin[i] = 0;
            out_size[i] = in_size[i] < extent ? 0 : (in_size[i] - extent) / strides[i] + 1;
        } else if (auto_pad == "SAME_UPPER" || auto_pad == "SAME_LOWER") {
            out_size[i] = (in_size[i] + strides[i] - 1) / strides[i];
            const std::int64_t total = std::max<std::int64_t>(0, (out_size[i] - 1) * strides[i] + extent - in_size[i]);
            pad_begin[i] = auto_pad == "SAME_UPPER" ? total / 2 : total - total / 2;
        } else {
            return fail("unsupported auto_pad " + auto_pad);
        }
    }
    return g;
}

// The tile of the row transform for a direct convolution of this node, or 0 (sums term by term).
std::int64_t tile_rows(const OpContext& ctx, const Node& node, const DirectConv& c) {
    const std::int64_t rows = ctx.transform_convolutions ? node.conv_tile_rows : 0;
    return rows > 0 && direct_conv_transforms(c, rows) ? rows : 0;
}

Result<void> conv_alone(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& x = *ctx.inputs[0];
    const Value& w = *ctx.inputs[1];
    const Value* bias = ctx.input(2);
    if (x.type != ElementType::f32 || w.type != ElementType::f32 || (bias && bias->type != ElementType::f32))
        return fail("expects float tensors");
    auto geometry = conv_geometry(ctx.node, x.shape, w.shape);
    if (!geometry) return fail(geometry.error());
    const std::size_t sd = geometry->sd;
    const std::int64_t group = geometry->group;
    const std::int64_t batch = x.shape[0], channels = x.shape[1];
    const std::int64_t m = w.shape[0];
    if (bias && bias->count() != m) return fail("bias does not match " + std::to_string(m) + " output channels");
    const std::vector<std::int64_t>& kernel = geometry->kernel;
    const std::vector<std::int64_t>& strides = geometry->strides;
    const std::vector<std::int64_t>& dilations = geometry->dilations;
    const std::vector<std::int64_t>& in_size = geometry->in_size;
    const std::vector<std::int64_t>& out_size = geometry->out_size;
    const std::vector<std::int64_t>& pad_begin = geometry->pad_begin;
    // A 1-d convolution is a 2-d one of height 1.
    const std::int64_t ih = sd == 2 ? in_size[0] : 1, iw = in_size[sd - 1];
    const std::int64_t oh = sd == 2 ? out_size[0] : 1, ow = out_size[sd - 1];
    const std::int64_t kh = sd == 2 ? kernel[0] : 1, kw = kernel[sd - 1];
    const std::int64_t sh = sd == 2 ? strides[0] : 1, sw = strides[sd - 1];
    const std::int64_t dh = sd == 2 ? dilations[0] : 1, dw = dilations[sd - 1];
    const std::int64_t ph = sd == 2 ? pad_begin[0] : 0, pw = pad_begin[sd - 1];

    Shape out_shape{batch, m};
    for (auto o : out_size) out_shape.push_back(o);
    float* out = nullptr;
    ctx.outputs[0] = make_value<float>(out_shape, out);
    const std::int64_t positions = oh * ow;
    if (element_count(out_shape) == 0) return {};
    if (channels * kh * kw > blas_limit || m > blas_limit || positions > blas_limit) return fail("convolution too large");
    const float* in = x.get<float>();
    const float* weights = w.get<float>();
    const bool direct = kh == 1 && kw == 1 && sh == 1 && sw == 1 && ph == 0 && pw == 0 && oh == ih && ow == iw;
    // Few output channels per group: the column buffer is the cost, so build only its
    // horizontal shifts. Many output channels: a full im2col feeds one large product better.
    const std::int64_t stacked_rows = (m / group) * kh;
    const ConvShape shape{in, weights, out, batch, channels, m, group, ih, iw, oh, ow, kh, kw, dh, dw, ph, pw, 1, 1, ctx.pool};
    if (!direct && sd == 2 && sh == 1 && sw == 1 && direct_conv_available() &&
        direct_conv_suits(channels / group, kh, kw, dw, ow)) {
        // Stride-1 2-d convolutions run directly; bias and Relu are applied as they are stored.
        const std::int64_t cg = channels / group, mg = m / group;
        const float* b = bias ? bias->get<float>() : nullptr;
        for (std::int64_t n = 0; n < batch; ++n)
            for (std::int64_t g = 0; g < group; ++g) {
                DirectConv c{in + (n * channels + g * cg) * ih * iw, weights + g * mg * cg * kh * kw, b ? b + g * mg : nullptr,
                             out + (n * m + g * mg) * positions, cg, mg, ih, iw, oh, ow, kh, kw, dh, dw, ph, pw,
                             ctx.node.fuse_relu, ctx.pool};
                c.tile_rows = tile_rows(ctx, ctx.node, c);
                direct_conv(c);
            }
        return {};
    }
    if (!direct && sd == 2 && sh == 1 && sw == 1 && kh > 1 && stacked_rows <= 64) {
        conv_row_shift(shape, ShiftSum::stacked_product);
    } else if (!direct && sd == 2 && sh == 1 && sw == 1 && kh > 1 && stacked_rows <= 256) {
        conv_row_shift(shape, ShiftSum::product_per_row);
    } else {
        conv_im2col({in, weights, out, batch, channels, m, group, ih, iw, oh, ow, kh, kw, dh, dw, ph, pw, sh, sw, ctx.pool});
    }
    if (bias || ctx.node.fuse_relu) {
        const float* b = bias ? bias->get<float>() : nullptr;
        const bool relu = ctx.node.fuse_relu;
        // One tile per output plane when the planes are large, else one for all.
        const bool split = batch * m * positions >= elementwise_tile * 2 && positions >= elementwise_tile / 16;
        for_each_tile(split ? ctx.pool : nullptr, batch * m, [&](std::size_t plane) {
            {
                const std::int64_t c = static_cast<std::int64_t>(plane) % m;
                float* y = out + static_cast<std::int64_t>(plane) * positions;
                const float add = b ? b[c] : 0.0f;
                if (relu) {
                    for (std::int64_t p = 0; p < positions; ++p) {
                        const float v = y[p] + add;
                        y[p] = v > 0.0f ? v : 0.0f;
                    }
                } else {
                    for (std::int64_t p = 0; p < positions; ++p) y[p] += add;
                }
            }
        });
    }
    return {};
}

// A stride-1, undilated, ungrouped 2-d convolution of an input of `shape` that the direct
// kernels take (as `conv_alone` would send it to them), without its data pointers; none
// otherwise.
std::optional<DirectConv> direct_shape(const Node& node, const Shape& shape, const Value& w, const Value* bias) {
    if (shape.size() != 4 || w.type != ElementType::f32 || (bias && bias->type != ElementType::f32)) return std::nullopt;
    const auto g = conv_geometry(node, shape, w.shape);
    if (!g || g->group != 1) return std::nullopt;
    for (std::size_t i = 0; i < 2; ++i)
        if (g->strides[i] != 1 || g->dilations[i] != 1) return std::nullopt;
    const std::int64_t channels = shape[1], ih = shape[2], iw = shape[3];
    const std::int64_t m = w.shape[0], kh = g->kernel[0], kw = g->kernel[1];
    const std::int64_t oh = g->out_size[0], ow = g->out_size[1];
    constexpr std::int64_t most = std::int64_t{1} << 31;
    if ((bias && bias->count() != m) || (kh == 1 && kw == 1) || kh > 1024 || kw > 1024 || g->pad_begin[0] > 1024 ||
        g->pad_begin[1] > 1024 || channels > most || m > most || ih > most || iw > most)
        return std::nullopt;
    if (oh <= 0 || ow <= 0 || channels * kh * kw > blas_limit || oh * ow > blas_limit) return std::nullopt;
    if (!direct_conv_suits(channels, kh, kw, 1, ow)) return std::nullopt;
    return DirectConv{nullptr, w.get<float>(), bias ? bias->get<float>() : nullptr, nullptr, channels, m,
                      ih, iw, oh, ow, kh, kw, 1, 1, g->pad_begin[0], g->pad_begin[1], node.fuse_relu};
}

}  // namespace

Result<void> conv(OpContext& ctx) {
    const Node* first_node = ctx.node.first_conv.get();
    if (!first_node) return conv_alone(ctx);
    // A first convolution folded into this one: its input, then its weights and bias.
    if (ctx.inputs.size() < 4 || !ctx.inputs[0] || !ctx.inputs[3] || !ctx.inputs[1])
        return fail("a folded convolution lacks its inputs");
    const Value& x = *ctx.inputs[0];
    if (x.type == ElementType::f32) {
        auto first = direct_shape(*first_node, x.shape, *ctx.inputs[3], ctx.input(4));
        auto second = first ? direct_shape(ctx.node, {x.shape[0], first->m, first->oh, first->ow}, *ctx.inputs[1], ctx.input(2))
                            : std::nullopt;
        if (second && direct_conv_pair_suits(*first, *second)) {
            // Fused: the first one's output is held a few rows of a strip at a time, per job.
            const std::int64_t batch = x.shape[0];
            float* out = nullptr;
            ctx.outputs[0] = make_value<float>({batch, second->m, second->oh, second->ow}, out);
            first->pool = second->pool = ctx.pool;
            first->tile_rows = tile_rows(ctx, *first_node, *first);
            second->tile_rows = tile_rows(ctx, ctx.node, *second);
            float* scratch = nullptr;
            const Value scratch_value = make_value<float>({direct_conv_pair_scratch(*first, *second)}, scratch);
            for (std::int64_t n = 0; n < batch; ++n) {
                first->in = x.get<float>() + n * first->channels * first->ih * first->iw;
                second->out = out + n * second->m * second->oh * second->ow;
                direct_conv_pair(*first, *second, scratch);
            }
            return {};
        }
    }
    // One after the other.
    OpContext first{*first_node, {ctx.inputs[0], ctx.inputs[3], ctx.input(4)}, std::vector<Value>(1), ctx.opset, ctx.pool, ctx.transform_convolutions};
    if (auto r = conv_alone(first); !r) {
        const std::string label = first_node->name.empty() ? first_node->op_type : first_node->name;
        return fail(label + ": " + r.error().text());
    }
    OpContext then{ctx.node, {&first.outputs[0], ctx.inputs[1], ctx.input(2)}, std::vector<Value>(1), ctx.opset, ctx.pool, ctx.transform_convolutions};
    if (auto r = conv_alone(then); !r) return r;
    ctx.outputs[0] = std::move(then.outputs[0]);
    return {};
}

namespace {

// Copies input row `src` (width iw) shifted by `shift` into dst[0 .. ox1 - ox0) for output
// columns ox0 .. ox1: dst[ox - ox0] = src[ox + shift], zero outside the row.
void copy_shifted(const float* src, std::int64_t iw, std::int64_t shift, std::int64_t ox0, std::int64_t ox1, float* dst) {
    const std::int64_t lo = std::clamp<std::int64_t>(-shift, ox0, ox1);
    const std::int64_t hi = std::clamp<std::int64_t>(iw - shift, lo, ox1);
    std::fill(dst, dst + (lo - ox0), 0.0f);
    std::memcpy(dst + (lo - ox0), src + lo + shift, static_cast<std::size_t>(hi - lo) * sizeof(float));
    std::fill(dst + (hi - ox0), dst + (ox1 - ox0), 0.0f);
}

}  // namespace

namespace {

// Stride-1 2-d convolution without a full im2col: the column buffer holds only the kw
// horizontal shifts of each input row of a tile; the kh vertical shifts are offsets into it,
// one matrix product each, accumulated into the output tile.
void conv_row_shift(const ConvShape& c, ShiftSum sum) {
    const std::int64_t cg = c.channels / c.group, mg = c.m / c.group;
    const std::int64_t kp = cg * c.kw;   // rows of the column buffer: (channel, kx)
    const std::int64_t positions = c.oh * c.ow;
    // Weights regrouped as [ky][m][channel, kx].
    std::vector<float> wr(static_cast<std::size_t>(c.kh * c.m * kp));
    for (std::int64_t o = 0; o < c.m; ++o)
        for (std::int64_t ch = 0; ch < cg; ++ch)
            for (std::int64_t ky = 0; ky < c.kh; ++ky)
                for (std::int64_t kx = 0; kx < c.kw; ++kx)
                    wr[static_cast<std::size_t>(((ky * c.m + o) * cg + ch) * c.kw + kx)] =
                        c.weights[((o * cg + ch) * c.kh + ky) * c.kw + kx];
    // The stacked product computes kh rows of z per output row over the tile's halo too, so
    // it wants tall tiles: narrow them to keep the column buffer small.
    const std::int64_t widest = sum == ShiftSum::stacked_product ? 64 : 256;
    const std::int64_t tw = c.ow <= 2 * widest ? c.ow : widest;
    const std::int64_t halo = (c.kh - 1) * c.dh;
    const std::int64_t rows = std::clamp<std::int64_t>(row_shift_tile_floats / (kp * tw) - halo, 1, c.oh);
    // For the stacked product: weights as [group][ky][m][channel, kx].
    std::vector<float> wg_stack;
    if (sum == ShiftSum::stacked_product) {
        wg_stack.resize(wr.size());
        for (std::int64_t g = 0; g < c.group; ++g)
            for (std::int64_t ky = 0; ky < c.kh; ++ky)
                std::copy_n(wr.data() + (ky * c.m + g * mg) * kp, mg * kp, wg_stack.data() + ((g * c.kh + ky) * mg) * kp);
    }
    // Tiles of (image, group, rows, columns), each with its own buffers.
    const std::int64_t row_tiles = tile_count(c.oh, rows), column_tiles = tile_count(c.ow, tw);
    for_each_tile(c.pool, c.batch * c.group * row_tiles * column_tiles, [&](std::size_t index) {
        std::int64_t t = static_cast<std::int64_t>(index);
        const std::int64_t x0 = (t % column_tiles) * tw;
        t /= column_tiles;
        const std::int64_t r0 = (t % row_tiles) * rows;
        t /= row_tiles;
        const std::int64_t g = t % c.group, n = t / c.group;
        std::vector<float> col(static_cast<std::size_t>(kp * (rows + halo) * tw));
        std::vector<float> tile(tw == c.ow && sum == ShiftSum::product_per_row ? 0 : static_cast<std::size_t>(mg * rows * tw));
        std::vector<float> stacked(sum == ShiftSum::stacked_product ? static_cast<std::size_t>(c.kh * mg * (rows + halo) * tw) : 0);
        {
            const float* xg = c.in + (n * c.channels + g * cg) * c.ih * c.iw;
            float* yg = c.out + (n * c.m + g * mg) * positions;
            {
                const std::int64_t nr = std::min(rows, c.oh - r0);
                const std::int64_t span_rows = nr + halo;
                {
                    const std::int64_t x1 = std::min(c.ow, x0 + tw);
                    const std::int64_t w = x1 - x0;
                    const std::int64_t ld = span_rows * w;
                    for (std::int64_t ch = 0; ch < cg; ++ch)
                        for (std::int64_t kx = 0; kx < c.kw; ++kx) {
                            float* row = col.data() + (ch * c.kw + kx) * ld;
                            const float* plane = xg + ch * c.ih * c.iw;
                            for (std::int64_t y = 0; y < span_rows; ++y) {
                                const std::int64_t iy = r0 + y - c.ph;
                                float* dst = row + y * w;
                                if (iy < 0 || iy >= c.ih) std::fill(dst, dst + w, 0.0f);
                                else copy_shifted(plane + iy * c.iw, c.iw, kx * c.dw - c.pw, x0, x1, dst);
                            }
                        }
                    if (sum == ShiftSum::stacked_product) {
                        // z[(ky, o)][q] over every column-buffer position q, then
                        // y[o][p] = sum over ky of z[(ky, o)][p + ky * dh * w].
                        gemm(false, false, c.kh * mg, ld, kp, 1.0f, wg_stack.data() + g * c.kh * mg * kp, kp, col.data(), ld,
                             0.0f, stacked.data(), ld);
                        for (std::int64_t o = 0; o < mg; ++o) {
                            float* y = tile.data();
                            const float* z0 = stacked.data() + o * ld;
                            std::copy_n(z0, nr * w, y);
                            for (std::int64_t ky = 1; ky < c.kh; ++ky) {
                                const float* z = stacked.data() + (ky * mg + o) * ld + ky * c.dh * w;
                                for (std::int64_t p = 0; p < nr * w; ++p) y[p] += z[p];
                            }
                            for (std::int64_t yrow = 0; yrow < nr; ++yrow)
                                std::copy_n(y + yrow * w, w, yg + o * positions + (r0 + yrow) * c.ow + x0);
                        }
                        return;
                    }
                    const bool in_place = w == c.ow;
                    float* dst = in_place ? yg + r0 * c.ow : tile.data();
                    const std::int64_t ldc = in_place ? positions : nr * w;
                    for (std::int64_t ky = 0; ky < c.kh; ++ky)
                        gemm(false, false, mg, nr * w, kp, 1.0f, wr.data() + (ky * c.m + g * mg) * kp, kp,
                             col.data() + ky * c.dh * w, ld, ky == 0 ? 0.0f : 1.0f, dst, ldc);
                    if (!in_place)
                        for (std::int64_t o = 0; o < mg; ++o)
                            for (std::int64_t y = 0; y < nr; ++y)
                                std::copy_n(tile.data() + o * nr * w + y * w, w, yg + o * positions + (r0 + y) * c.ow + x0);
                }
            }
        }
    });
}

// General convolution by im2col in tiles of output positions.
void conv_im2col(const ConvShape& c) {
    const std::int64_t ih = c.ih, iw = c.iw, oh = c.oh, ow = c.ow, kh = c.kh, kw = c.kw;
    const std::int64_t sh = c.sh, sw = c.sw, dh = c.dh, dw = c.dw, ph = c.ph, pw = c.pw;
    const std::int64_t batch = c.batch, channels = c.channels, m = c.m, group = c.group;
    const float* in = c.in;
    const float* weights = c.weights;
    float* out = c.out;
    const std::int64_t positions = oh * ow;
    const std::int64_t cg = channels / group, mg = m / group;
    const std::int64_t k = cg * kh * kw;
    const bool direct = kh == 1 && kw == 1 && sh == 1 && sw == 1 && ph == 0 && pw == 0 && oh == ih && ow == iw;
    // im2col in tiles of output positions, so that the column buffer stays a few megabytes.
    if (direct) {
        for (std::int64_t n = 0; n < batch; ++n)
            for (std::int64_t g = 0; g < group; ++g)
                tiled_gemm<float>(c.pool, mg, positions, k, weights + g * mg * k, k, in + (n * channels + g * cg) * ih * iw,
                                  positions, out + (n * m + g * mg) * positions, positions);
        return;
    }
    const std::int64_t tile = std::clamp<std::int64_t>(conv_tile_floats / k, 256, positions);
    const std::int64_t tiles = tile_count(positions, tile);
    // Tiles of (image, group, positions), each with its own column buffer.
    for_each_tile(c.pool, batch * group * tiles, [&](std::size_t index) {
        const std::int64_t p0 = (static_cast<std::int64_t>(index) % tiles) * tile;
        const std::int64_t g = (static_cast<std::int64_t>(index) / tiles) % group;
        const std::int64_t n = static_cast<std::int64_t>(index) / tiles / group;
        std::vector<float> col(static_cast<std::size_t>(k * tile));
        {
            const float* xg = in + (n * channels + g * cg) * ih * iw;
            const float* wg = weights + g * mg * k;
            float* yg = out + (n * m + g * mg) * positions;
            {
                const std::int64_t p1 = std::min(positions, p0 + tile);
                const std::int64_t np = p1 - p0;
                for (std::int64_t c = 0; c < cg; ++c)
                    for (std::int64_t ky = 0; ky < kh; ++ky)
                        for (std::int64_t kx = 0; kx < kw; ++kx) {
                            float* row = col.data() + ((c * kh + ky) * kw + kx) * np;
                            const float* plane = xg + c * ih * iw;
                            std::int64_t p = p0;
                            while (p < p1) {
                                const std::int64_t oy = p / ow;
                                const std::int64_t ox0 = p % ow;
                                const std::int64_t ox1 = std::min(ow, ox0 + (p1 - p));
                                float* dst = row + (p - p0);
                                const std::int64_t iy = oy * sh - ph + ky * dh;
                                if (iy < 0 || iy >= ih) {
                                    std::fill(dst, dst + (ox1 - ox0), 0.0f);
                                } else {
                                    const float* src = plane + iy * iw;
                                    if (sw == 1) {
                                        // ix = ox + shift: zeros, one contiguous run, zeros.
                                        const std::int64_t shift = kx * dw - pw;
                                        const std::int64_t lo = std::clamp<std::int64_t>(-shift, ox0, ox1);
                                        const std::int64_t hi = std::clamp<std::int64_t>(iw - shift, lo, ox1);
                                        std::fill(dst, dst + (lo - ox0), 0.0f);
                                        std::memcpy(dst + (lo - ox0), src + lo + shift, static_cast<std::size_t>(hi - lo) * sizeof(float));
                                        std::fill(dst + (hi - ox0), dst + (ox1 - ox0), 0.0f);
                                    } else {
                                        for (std::int64_t ox = ox0; ox < ox1; ++ox) {
                                            const std::int64_t ix = ox * sw - pw + kx * dw;
                                            dst[ox - ox0] = (ix >= 0 && ix < iw) ? src[ix] : 0.0f;
                                        }
                                    }
                                }
                                p += ox1 - ox0;
                            }
                        }
                gemm(false, false, mg, np, k, 1.0f, wg, k, col.data(), np, 0.0f, yg + p0, positions);
            }
        }
    });
}

}  // namespace

// ---- einsum -----------------------------------------------------------------------------

Result<void> einsum(OpContext& ctx) {
    const std::string eq = ctx.node.attr_string("equation", "");
    std::string lhs, rhs;
    const auto arrow = eq.find("->");
    std::string cleaned;
    for (char ch : eq)
        if (ch != ' ') cleaned += ch;
    if (cleaned.find("...") != std::string::npos) return fail("unsupported einsum equation " + eq);
    const auto arrow2 = cleaned.find("->");
    lhs = cleaned.substr(0, arrow2);
    std::vector<std::string> terms;
    std::size_t start = 0;
    while (true) {
        const auto comma = lhs.find(',', start);
        terms.push_back(lhs.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (terms.size() != ctx.inputs.size()) return fail("einsum equation " + eq + " does not match the inputs");
    std::map<char, std::int64_t> dims;
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const Value* v = ctx.inputs[t];
        if (!v || v->type != ElementType::f32) return fail("einsum expects float inputs");
        if (terms[t].size() != v->rank()) return fail("einsum term " + terms[t] + " does not match " + shape_text(v->shape));
        for (std::size_t i = 0; i < terms[t].size(); ++i) {
            const char c = terms[t][i];
            if (!std::isalpha(static_cast<unsigned char>(c))) return fail("unsupported einsum equation " + eq);
            auto [it, inserted] = dims.emplace(c, v->shape[i]);
            if (!inserted && it->second != v->shape[i]) {
                if (it->second == 1) it->second = v->shape[i];
                else if (v->shape[i] != 1) return fail("einsum dimensions of " + std::string(1, c) + " differ");
            }
        }
    }
    if (arrow != std::string::npos) {
        rhs = cleaned.substr(arrow2 + 2);
    } else {
        std::map<char, int> seen;
        for (const auto& t : terms)
            for (char c : t) ++seen[c];
        for (auto& [c, count] : seen)
            if (count == 1) rhs += c;
    }
    for (char c : rhs)
        if (!dims.count(c)) return fail("unsupported einsum equation " + eq);
    std::string letters;
    for (auto& [c, d] : dims) letters += c;
    Shape out_shape;
    for (char c : rhs) out_shape.push_back(dims[c]);
    std::int64_t total = 1;
    for (char c : letters) total *= dims[c];
    if (total > (std::int64_t{1} << 31)) return fail("einsum too large");
    float* out = nullptr;
    ctx.outputs[0] = make_value<float>(out_shape, out);
    std::fill_n(out, element_count(out_shape), 0.0f);
    if (total == 0) return {};
    // Per letter, the stride of each operand and of the output (0 where the letter is absent).
    const std::size_t nl = letters.size();
    std::vector<std::vector<std::int64_t>> stride(terms.size() + 1, std::vector<std::int64_t>(nl, 0));
    for (std::size_t t = 0; t <= terms.size(); ++t) {
        const std::string& term = t < terms.size() ? terms[t] : rhs;
        const Shape& s = t < terms.size() ? ctx.inputs[t]->shape : out_shape;
        const auto st = strides_of(s);
        for (std::size_t i = 0; i < term.size(); ++i) {
            const auto l = letters.find(term[i]);
            if (s[i] != 1) stride[t][l] += st[i];
        }
    }
    std::vector<std::int64_t> index(nl, 0);
    for (std::int64_t step = 0; step < total; ++step) {
        float prod = 1.0f;
        for (std::size_t t = 0; t < terms.size(); ++t) {
            std::int64_t off = 0;
            for (std::size_t l = 0; l < nl; ++l) off += index[l] * stride[t][l];
            prod *= ctx.inputs[t]->get<float>()[off];
        }
        std::int64_t off = 0;
        for (std::size_t l = 0; l < nl; ++l) off += index[l] * stride[terms.size()][l];
        out[off] += prod;
        for (std::size_t l = nl; l-- > 0;) {
            if (++index[l] < dims[letters[l]]) break;
            index[l] = 0;
        }
    }
    return {};
}

}  // namespace zandrel_vocrest_nn::onnx::ops
