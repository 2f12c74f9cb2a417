// FCPE: pieces of 20 s with 2.5 s of context, reflection padding, salience gathering, and the
// entropy and local-argmax readings of a row.

#include "zandrel_vocrest_nn/fcpe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/numeric.h"
#include "common/network.h"

namespace zandrel_vocrest_nn::fcpe {

using zandrel_vocrest_math::fail;

// Checks the frame index and the actual storage, since `frames` and `values` are separate fields
// that could disagree. The returned span points into `values` and is valid only as long as that
// vector is not changed or destroyed.
std::span<const float> Salience::row(std::size_t i) const {
    ZANDREL_VOCREST_ASSERT(i < frames && (i + 1) * bins <= values.size(), "salience frame out of range");
    return std::span<const float>(values).subspan(i * bins, bins);
}

std::filesystem::path model_path(const ModelLocation& location) {
    return find_model_file(location, true);
}

// Bins are evenly spaced, about 19.78 cents apart: bin 0 is 2051.15 and bin 359 is 9151.29.
// Through the decoding formula below these become about 32.7 and 1975.5.
float bin_cents(std::size_t bin) {
    return static_cast<float>(bin) * 7100.1406f / 359.0f + 2051.1487f;
}

float normalized_entropy(std::span<const float> row) {
    if (row.empty()) return 1.0f;
    float total = 0.0f;
    for (float v : row) total += v;
    // Written as a negated comparison so that a NaN total also returns 1, as an empty or nearly
    // silent row does.
    if (!(total > sum_floor)) return 1.0f;
    float h = 0.0f;
    for (float v : row) {
        const float p = v / total;
        // Skipping tiny shares keeps log(0) out of the sum; a NaN share fails the comparison too.
        if (p > probability_floor) h -= p * std::log(p);
    }
    return h / entropy_scale;
}

// Finds the highest bin, then takes the salience-weighted mean of the cents around it, so the
// pitch can fall between bins. Equal weights on bins 100 and 101 alone give the midpoint of the
// two. The second value returned is the peak itself.
std::pair<float, float> decode_local_argmax(std::span<const float> row) {
    // The row size marks "nothing found"; it remains only when the row is empty or all NaN.
    std::size_t best = row.size();
    float best_value = -std::numeric_limits<float>::infinity();
    for (std::size_t b = 0; b < row.size(); ++b)
        if (row[b] >= best_value) {   // NaN never compares true
            best = b;
            best_value = row[b];
        }
    if (best == row.size()) return {10.0f, 0.0f};
    // The test comes before the subtraction because an unsigned difference would wrap around near
    // bin 0.
    const std::size_t lo = best >= argmax_window ? best - argmax_window : 0;
    const std::size_t hi = std::min({best + argmax_window, bins - 1, row.size() - 1});
    float total = 0.0f, weighted = 0.0f;
    for (std::size_t b = lo; b <= hi; ++b) {
        const float v = row[b];
        if (v != v) continue;
        total += v;
        weighted += bin_cents(b) * v;
    }
    // The floor prevents 0 / 0. An all-zero row therefore gets 0 cents and decodes to {10, 0}, the
    // same pair as a row with no usable value.
    const float cents = weighted / std::max(total, 1e-9f);
    return {10.0f * std::exp2(cents / 1200.0f), best_value};
}

// Puts `padding` samples on both sides, mirrored around the end samples without repeating them.
std::vector<float> pad_piece(std::span<const float> piece, std::size_t padding) {
    const std::size_t c = piece.size();
    std::vector<float> out(c + 2 * padding, 0.0f);
    std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(padding));
    // One sample would make the period 0 and an empty piece has nothing to mirror, so the padding
    // stays zero.
    if (c < 2) return out;
    // A piece of 4 samples has period 6. Position -1 has remainder 5 and reads sample 6 - 5 = 1;
    // position 4 reads sample 6 - 4 = 2. Padding longer than the piece keeps bouncing between the
    // ends.
    const auto period = static_cast<std::int64_t>(2 * c - 2);
    const auto count = static_cast<std::int64_t>(c);
    auto reflected = [&](std::int64_t t) {
        const std::int64_t m = zandrel_vocrest_math::numeric::euclid_rem(t, period);
        return piece[static_cast<std::size_t>(m < count ? m : period - m)];
    };
    for (std::size_t i = 0; i < padding; ++i) {
        out[i] = reflected(static_cast<std::int64_t>(i) - static_cast<std::int64_t>(padding));
        out[padding + c + i] = reflected(count + static_cast<std::int64_t>(i));
    }
    return out;
}

std::optional<SpeechPrior> SpeechPrior::try_default(const ModelLocation& location) {
    const auto path = model_path(location);
    // A file the user named on purpose that cannot be used is worth a word; a missing default
    // file is the ordinary case and says nothing.
    const char* named = location.env_var.empty() ? nullptr : std::getenv(location.env_var.c_str());
    // The variable may be set yet not used by the lookup, so the resolved path is compared with
    // its value before the user is warned about it.
    const bool chosen = named != nullptr && path == std::filesystem::path(named);
    const auto warn = [&](const std::string& why) {
        if (chosen)
            std::cerr << "warning: " << location.env_var << ": " << why << "; pitch tracking goes on without it"
                      << std::endl;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        warn(path.string() + ": not a readable file");
        return std::nullopt;
    }
    auto model = load(path);
    if (!model) {
        warn(model.error().message);
        return std::nullopt;
    }
    return std::move(*model);
}

Result<SpeechPrior> SpeechPrior::load(const std::filesystem::path& path) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return SpeechPrior(std::move(*model));
}

// Runs the network over overlapping pieces and keeps only the middle rows of each, so that the
// joins have context on both sides where the audio allows it. The result has one row per whole hop
// plus one, even for empty audio.
Result<Salience> SpeechPrior::salience(std::span<const float> audio) const {
    const std::size_t length = audio.size();
    const std::size_t whole = length / hop_samples;
    const std::size_t n = whole + 1;
    Salience result;
    result.frames = n;
    result.values.reserve(n * bins);
    const common::NamedOutput outputs[] = {{"salience", "no salience output"}};
    const onnx::Model::KeepMemory keep(model_);   // the next piece reuses this one's tensors
    for (std::size_t s = 0;;) {
        const std::size_t e = std::min(n, s + piece_frames);
        // Stops at 0 for the first piece, where an unsigned subtraction would wrap.
        const std::size_t cs = s > context_frames ? s - context_frames : 0;
        const std::size_t ce = std::min(n, e + context_frames);
        const std::size_t first = std::min(length, hop_samples * cs);
        // The final frame's hop reaches past the audio, so the sample range is cut to its length.
        const std::size_t last = std::min(length, hop_samples * ce);
        const auto input = pad_piece(audio.subspan(first, last - first), padding_samples);
        const common::NamedInput inputs[] = {{"audio", {input, {1, static_cast<std::int64_t>(input.size())}}}};
        auto out = common::run(model_, inputs, outputs);
        if (!out) return fail(out.error());
        std::vector<float>& rows = (*out)[0].values;
        if (rows.size() < bins) return fail("empty salience");
        // Drops an incomplete last row, so that the repetition below copies a full one.
        rows.resize(rows.size() / bins * bins);
        // A network that returns fewer rows than frames has its last row repeated.
        if (rows.size() < (ce - cs) * bins) {
            // The row is copied first because growing `rows` may move its storage and invalidate
            // iterators into it.
            const std::vector<float> last_row(rows.end() - bins, rows.end());
            while (rows.size() < (ce - cs) * bins) rows.insert(rows.end(), last_row.begin(), last_row.end());
        }
        // Row 0 of the network's output belongs to frame cs, so frames s to e sit at s - cs to e -
        // cs; the context rows are left out.
        result.values.insert(result.values.end(), rows.begin() + static_cast<std::ptrdiff_t>((s - cs) * bins),
                             rows.begin() + static_cast<std::ptrdiff_t>((e - cs) * bins));
        // Equivalent to e having reached n. With 4 frames per piece and whole = 4, n is 5: the
        // first piece gives frames 0 to 3, and a second one gives frame 4.
        if (s + piece_frames > whole) break;
        s = e;
    }
    return result;
}

}  // namespace zandrel_vocrest_nn::fcpe
