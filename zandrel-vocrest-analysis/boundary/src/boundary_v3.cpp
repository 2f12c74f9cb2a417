// The v3 boundary network: inputs on the front-end grid and the decoding of its heat peaks,
// each moved by its offset, onto the analysis frames.
#include "zandrel_vocrest_analysis/boundary_v3.h"

#include <algorithm>
#include <cmath>

#include "network_cell.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_nn/boundary.h"

namespace zandrel_vocrest_analysis::boundary_v3 {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_nn::boundary_net_v3::BoundaryNetV3;

namespace {

// The function-local static is built on first use and is the one cell shared by network() and
// use_network_file(), so both act on the same network.
detail::NetworkCell<BoundaryNetV3>& net_cell() {
    static detail::NetworkCell<BoundaryNetV3> cell;
    return cell;
}

// Callers must handle null: network_scores() turns it into nullopt and network_available() into
// false.
const BoundaryNetV3* network() {
    return net_cell().get([] { return BoundaryNetV3::embedded(); });
}

double frame_seconds(const Frames& frames) {
    return frames.sample_rate == 0 ? 0.0 : static_cast<double>(frames.hop) / static_cast<double>(frames.sample_rate);
}

}  // namespace

Result<V3Inputs> inputs(std::span<const float> audio, std::uint32_t sample_rate, const Frames& frames,
                        const BoundaryConfig& config) {
    auto front = frontend::FrontEnd::create(frontend::MelConfig{});
    if (!front) return zandrel_vocrest_math::fail(front.error().message);
    auto output = front->run(audio, sample_rate);
    if (!output) return zandrel_vocrest_math::fail(output.error().message);
    return inputs_from_frontend(*output, frames, config);
}

V3Inputs inputs_from_frontend(const frontend::FrontendOutput& output, const Frames& frames,
                              const BoundaryConfig& config) {
    V3Inputs in;
    in.hop_seconds = output.hop_seconds;
    // The mel output is flat with 64 values per row; the integer division drops a partial last
    // row.
    const std::size_t mel_rows = output.mel.size() / 64;
    const std::size_t rows = std::min(output.posteriors.size(), mel_rows);
    const auto seq = seq_features::sequence_features(frames, config, config.seq);
    // This early return still carries hop_seconds, but all three row lists stay empty.
    if (rows == 0 || seq.empty()) return in;
    const double step = frame_seconds(frames);
    const std::size_t n = seq.size();
    in.seq.resize(rows);
    in.mel.resize(rows);
    in.posteriors.assign(output.posteriors.begin(), output.posteriors.begin() + static_cast<std::ptrdiff_t>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        // Row i takes the analysis frame nearest in time: with a 0.02 s hop and 0.01 s frames, row
        // 3 reads frame 6. Rows past the last frame repeat it.
        const auto k = numeric::round_to<std::size_t>(static_cast<double>(i) * output.hop_seconds / step);
        in.seq[i] = seq[std::min(k, n - 1)];
        std::copy_n(output.mel.begin() + static_cast<std::ptrdiff_t>(i * 64), 64, in.mel[i].begin());
    }
    return in;
}

std::vector<float> decode(std::span<const float> heat, std::span<const float> offset, const Frames& frames,
                          const BoundaryConfig& config, float max_offset_ms, double hop_seconds) {
    const std::size_t n = frames.size();
    std::vector<float> out(n, 0.0f);
    if (heat.empty() || n == 0) return out;
    // The gap is counted in heat rows, not analysis frames: 0.06 s at a 0.02 s hop is 3 rows.
    const std::size_t gap = std::max<std::size_t>(1, numeric::round_to<std::size_t>(config.min_gap_seconds / hop_seconds));
    // A negative or NaN limit would leave no range for the clamp: it counts as no shift.
    const float limit = max_offset_ms >= 0.0f ? max_offset_ms : 0.0f;
    const double step = frame_seconds(frames);
    for (std::size_t v : boundary::pick(heat, 0, heat.size(), gap, config.threshold)) {
        const float raw = v < offset.size() ? offset[v] : 0.0f;
        // NaN has to be caught first, since std::clamp would pass it through into the time.
        const float shift = std::isnan(raw) ? 0.0f : std::clamp(raw, -limit, limit);
        // Offsets are in milliseconds: peak 10 at a 0.02 s hop, shifted by 12, lands at 0.212 s,
        // which is frame 21 with 0.01 s frames.
        const double time = static_cast<double>(v) * hop_seconds + static_cast<double>(shift) / 1000.0;
        const auto k = std::min(numeric::round_to<std::size_t>(time / step), n - 1);
        // The gap was enforced before shifting, so two peaks can still fall on one frame; the
        // higher heat is kept whatever their order.
        out[k] = numeric::nan_max(out[k], heat[v]);
    }
    return out;
}

// Returns nullopt when there is no network or its run fails, which keeps failure distinct from a
// result without peaks.
std::optional<std::vector<float>> network_scores(const V3Inputs& in, const Frames& frames,
                                                 const BoundaryConfig& config) {
    const BoundaryNetV3* net = network();
    if (net == nullptr) return std::nullopt;
    auto run = net->run(in.seq, in.mel, in.posteriors);
    if (!run) return std::nullopt;
    return decode(run->heat, run->offset, frames, config, config.v3.max_offset_ms, in.hop_seconds);
}

// Failure becomes one zero per frame here, so callers can't tell it from a run that found no
// peaks; use network_scores() where that matters.
std::vector<float> scores_from_inputs(const V3Inputs& in, const Frames& frames, const BoundaryConfig& config) {
    auto scored = network_scores(in, frames, config);
    return scored ? std::move(*scored) : std::vector<float>(frames.size(), 0.0f);
}

std::vector<float> scores_from_audio(std::span<const float> audio, std::uint32_t sample_rate, const Frames& frames,
                                     const BoundaryConfig& config) {
    auto in = inputs(audio, sample_rate, frames, config);
    if (!in) return std::vector<float>(frames.size(), 0.0f);
    return scores_from_inputs(*in, frames, config);
}

bool network_available() { return network() != nullptr; }

// Call this before anything that reaches network(), network_available() included, because a
// refused install is reported as a network already loaded. A file that fails to load returns
// before the cell is touched.
zandrel_vocrest_math::Result<void> use_network_file(const std::string& path) {
    auto loaded = BoundaryNetV3::load(path);
    if (!loaded) return zandrel_vocrest_math::fail(loaded.error().message);
    if (!net_cell().install(std::move(*loaded)))
        return zandrel_vocrest_math::fail("the boundary v3 network was already loaded");
    return {};
}

}  // namespace zandrel_vocrest_analysis::boundary_v3
