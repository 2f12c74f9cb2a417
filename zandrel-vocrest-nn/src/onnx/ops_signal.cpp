// The STFT operator: windowed frames of a real signal, one-sided or full spectra.
// Power-of-two frame lengths use the real FFT of the math layer; other lengths a direct transform.
// Tiles of frames run on the run's pool, each with its own copy of the transform and buffers.

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "zandrel_vocrest_math/fft.h"
#include "onnx/ops.h"
#include "onnx/ops_common.h"
#include "onnx/tiles.h"

namespace zandrel_vocrest_nn::onnx::ops {

namespace {

// Real-input transform of size n giving the first `bins` bins: the FFT for powers of two,
// a direct transform otherwise.
class RealTransform {
public:
    explicit RealTransform(std::size_t n) : n_(n) {
        if (n >= 2 && (n & (n - 1)) == 0) {
            fft_.emplace(n);
            half_.resize(n / 2 + 1);
        }
    }

    void forward(const float* in, std::complex<float>* out, std::size_t bins) {
        if (fft_) {
            fft_->forward(std::span<const float>(in, n_), half_);
            const std::size_t h = n_ / 2;
            for (std::size_t k = 0; k < bins; ++k) {
                const auto& z = k <= h ? half_[k] : half_[n_ - k];
                out[k] = k <= h ? std::complex<float>(z.re, z.im) : std::complex<float>(z.re, -z.im);
            }
            return;
        }
        for (std::size_t k = 0; k < bins; ++k) {
            double re = 0, im = 0;
            for (std::size_t t = 0; t < n_; ++t) {
                const double a = -2.0 * std::numbers::pi * static_cast<double>((k * t) % n_) / static_cast<double>(n_);
                re += in[t] * std::cos(a);
                im += in[t] * std::sin(a);
            }
            out[k] = {static_cast<float>(re), static_cast<float>(im)};
        }
    }

private:
    std::size_t n_;
    std::optional<zandrel_vocrest_math::fft::RealFft> fft_;
    std::vector<zandrel_vocrest_math::fft::Complex> half_;
};

}  // namespace

Result<void> stft(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& signal = *ctx.inputs[0];
    if (signal.type != ElementType::f32) return fail("expects a float signal");
    if (signal.rank() == 3 && signal.shape[2] == 2) return fail("complex signals are not supported");
    if (signal.rank() != 2 && !(signal.rank() == 3 && signal.shape[2] == 1))
        return fail("signal must be [batch, length] or [batch, length, 1], not " + shape_text(signal.shape));
    auto step_values = read_ints(*ctx.inputs[1]);
    if (!step_values || step_values->size() != 1) return fail("frame_step must be one integer");
    const std::int64_t step = (*step_values)[0];
    const Value* window = ctx.input(2);
    const Value* length_value = ctx.input(3);
    std::int64_t frame_length = -1;
    if (length_value) {
        auto v = read_ints(*length_value);
        if (!v || v->size() != 1) return fail("frame_length must be one integer");
        frame_length = (*v)[0];
    }
    if (window) {
        if (window->type != ElementType::f32 || window->rank() != 1) return fail("window must be a float vector");
        if (frame_length < 0) frame_length = window->shape[0];
        if (window->shape[0] != frame_length) return fail("window length does not match frame_length");
    }
    if (frame_length <= 0) return fail("frame_length must be positive");
    if (step <= 0) return fail("frame_step must be positive");
    const bool onesided = ctx.node.attr_int("onesided", 1) != 0;
    const std::int64_t batch = signal.shape[0], length = signal.shape[1];
    const std::int64_t frames = length < frame_length ? 0 : (length - frame_length) / step + 1;
    const std::int64_t bins = onesided ? frame_length / 2 + 1 : frame_length;
    float* out = nullptr;
    ctx.outputs[0] = make_value<float>(Shape{batch, frames, bins, 2}, out);
    // No frames: the frame length may be anything the file declares, so build nothing for it.
    if (frames == 0 || batch == 0) return {};
    const float* in = signal.get<float>();
    const float* win = window ? window->get<float>() : nullptr;
    constexpr std::int64_t frames_per_tile = 32;
    const std::int64_t tiles = tile_count(frames, frames_per_tile);
    // A short transform over few frames is not worth sharing.
    ComputePool* pool = frames * frame_length >= elementwise_tile ? ctx.pool : nullptr;
    // The transform's tables are made once and copied to each tile.
    const RealTransform prototype(static_cast<std::size_t>(frame_length));
    for_each_tile(pool, batch * tiles, [&](std::size_t index) {
        const std::int64_t b = static_cast<std::int64_t>(index) / tiles;
        const std::int64_t f0 = (static_cast<std::int64_t>(index) % tiles) * frames_per_tile;
        const std::int64_t f1 = std::min(frames, f0 + frames_per_tile);
        RealTransform transform = prototype;
        std::vector<float> frame(static_cast<std::size_t>(frame_length));
        std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(bins));
        for (std::int64_t f = f0; f < f1; ++f) {
            const float* src = in + b * length + f * step;
            for (std::int64_t i = 0; i < frame_length; ++i) frame[i] = win ? src[i] * win[i] : src[i];
            transform.forward(frame.data(), spectrum.data(), static_cast<std::size_t>(bins));
            float* dst = out + ((b * frames + f) * bins) * 2;
            for (std::int64_t k = 0; k < bins; ++k) {
                dst[2 * k] = spectrum[k].real();
                dst[2 * k + 1] = spectrum[k].imag();
            }
        }
    });
    return {};
}

}  // namespace zandrel_vocrest_nn::onnx::ops
