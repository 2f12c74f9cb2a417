// The v4 boundary network: boundary scores decoded as for v3, and the note-end refinement
// from its note-end and presence outputs.
#include "zandrel_vocrest_analysis/boundary_v4.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "network_cell.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_nn/boundary.h"

namespace zandrel_vocrest_analysis::boundary_v4 {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_nn::boundary_net_v4::BoundaryNetV4;

namespace {

// The function-local static is built on the first call, thread-safely, and lives for the process,
// so network() and use_network_file() below share one settled state.
detail::NetworkCell<BoundaryNetV4>& net_cell() {
    static detail::NetworkCell<BoundaryNetV4> cell;
    return cell;
}

const BoundaryNetV4* network() {
    return net_cell().get([] { return BoundaryNetV4::embedded(); });
}

}  // namespace

// An absent network and a failed run both give nullopt, which decode_outputs turns into zero
// scores. The input's hop goes along with the outputs, since later steps need it to turn network
// frames into time.
std::optional<V4Outputs> run_network(const V3Inputs& in) {
    const BoundaryNetV4* net = network();
    if (net == nullptr) return std::nullopt;
    auto run = net->run(in.seq, in.mel, in.posteriors);
    if (!run) return std::nullopt;
    return V4Outputs{std::move(run->heat), std::move(run->offset), std::move(run->off_heat),
                     std::move(run->presence), in.hop_seconds};
}

// Without outputs the caller still gets one score per frame, all zero, and an empty `post`, which
// leaves nothing to pass to refine_notes.
V4Scores decode_outputs(const std::optional<V4Outputs>& outputs, const Frames& frames, const BoundaryConfig& config) {
    if (!outputs) return {std::vector<float>(frames.size(), 0.0f), std::nullopt};
    V4Scores out;
    out.scores = boundary_v3::decode(outputs->heat, outputs->offset, frames, config, config.v3.max_offset_ms,
                                     outputs->hop_seconds);
    out.post = V4Post{outputs->off_heat, outputs->presence, outputs->hop_seconds};
    return out;
}

V4Scores scores_from_inputs(const V3Inputs& in, const Frames& frames, const BoundaryConfig& config) {
    return decode_outputs(run_network(in), frames, config);
}

V4Scores scores_from_audio(std::span<const float> audio, std::uint32_t sample_rate, const Frames& frames,
                           const BoundaryConfig& config) {
    auto in = boundary_v3::inputs(audio, sample_rate, frames, config);
    // Same fallback as decode_outputs: zeros of frame length and no `post`.
    if (!in) return {std::vector<float>(frames.size(), 0.0f), std::nullopt};
    return boundary_v4::scores_from_inputs(*in, frames, config);
}

// Two passes whose order matters: the first may pull note ends earlier, the second drops notes by
// mean presence over the span already shortened. Starts never move.
void refine_notes(std::vector<Note>& notes, const V4Post& extra, std::uint32_t sample_rate, const V4Config& config) {
    const double h = extra.hop_seconds, r = static_cast<double>(sample_rate);
    // Both values are divisors below. The negated test also catches a NaN hop, and returning here
    // skips the removal pass too.
    if (!(h > 0.0) || sample_rate == 0) return;
    // Sample position to network frame, rounding down, with negative positions taken as 0: at
    // 44100 Hz and a hop of 0.02 s, sample 22050 is 0.5 s and frame 25.
    const auto frame_of = [&](std::int64_t p) {
        return numeric::saturating_cast<std::size_t>(static_cast<double>(std::max<std::int64_t>(0, p)) / r / h);
    };
    const std::size_t gap = std::max<std::size_t>(1, numeric::round_to<std::size_t>(config.offset_min_gap_seconds / h));
    const auto lead = numeric::saturating_cast<std::int64_t>(config.min_note_seconds * r);
    const std::size_t t = std::min(extra.off_heat.size(), extra.presence.size());
    for (Note& note : notes) {
        std::int64_t lead_start = 0;
        // A saturated start maps to a frame no earlier than the note's end, so such a note is
        // skipped below.
        if (__builtin_add_overflow(note.span.start, lead, &lead_start))
            lead_start = std::numeric_limits<std::int64_t>::max();
        const std::size_t first = frame_of(lead_start);
        const std::size_t last = std::min(t, frame_of(note.span.end));
        if (first >= last) continue;
        std::optional<std::size_t> end_frame;
        const auto peaks = boundary::pick(extra.off_heat, first, last, gap, config.offset_threshold);
        if (!peaks.empty()) end_frame = peaks.front();
        // The first frame under `presence_end` competes with the note-end peak and the earlier
        // wins: a peak at 40 and a fall at 33 end the note at 33.
        for (std::size_t k = first; k < last; ++k)
            if (extra.presence[k] < config.presence_end) {
                end_frame = end_frame ? std::min(*end_frame, k) : k;
                break;
            }
        if (!end_frame) continue;
        const auto e = numeric::saturating_cast<std::int64_t>(static_cast<double>(*end_frame) * h * r);
        // Strict on both sides, so an end can only move earlier and the note keeps a positive
        // length.
        if (note.span.start < e && e < note.span.end) note.span.end = e;
    }
    std::erase_if(notes, [&](const Note& note) {
        const std::size_t lo = frame_of(note.span.start);
        const std::size_t hi = std::min(extra.presence.size(), frame_of(note.span.end));
        double mean = 0.0;
        // With no frame in range, as for a note inside a single frame, the mean stays 0 and a
        // positive threshold removes the note.
        if (hi > lo) {
            double sum = 0.0;   // in double: a steady presence at the threshold stays at it
            for (std::size_t k = lo; k < hi; ++k) sum += static_cast<double>(extra.presence[k]);
            mean = sum / static_cast<double>(hi - lo);
        }
        return mean < static_cast<double>(config.presence_threshold);
    });
}

// Asking settles the cell with the built-in model, so use_network_file() fails after this call.
bool network_available() { return network() != nullptr; }

zandrel_vocrest_math::Result<void> use_network_file(const std::string& path) {
    // The file is loaded before the cell is tried, so an unreadable file reports its own error
    // even when a network is already in place.
    auto loaded = BoundaryNetV4::load(path);
    if (!loaded) return zandrel_vocrest_math::fail(loaded.error().message);
    if (!net_cell().install(std::move(*loaded)))
        return zandrel_vocrest_math::fail("the boundary v4 network was already loaded");
    return {};
}

}  // namespace zandrel_vocrest_analysis::boundary_v4
