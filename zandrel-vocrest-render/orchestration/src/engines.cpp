/*
 * Supplies fallback forms of the engine calls and a set of engines that do no processing. The
 * fallbacks render a whole result through the vector-returning call, then copy it into the
 * caller's span or pass it on in one piece. The dry engines look up, for each output position, the
 * input sample that the time map points back to, so timing edits are heard while pitch and
 * formants stay as they were.
 */
#include "zandrel_vocrest_render/engines.h"

#include <algorithm>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render {

namespace numeric = zandrel_vocrest_math::numeric;

void Engines::harmonic_into(const HarmonicRequest& request, std::span<float> out) const {
    const std::vector<float> rendered = harmonic(request);
    // The shorter length wins: extra rendered samples are dropped, and samples of `out` beyond a
    // short rendering keep what they held.
    std::copy_n(rendered.begin(), std::min(rendered.size(), out.size()), out.begin());
}

void Engines::resample_into(const resample::ContentRequest& request, std::span<float> out) const {
    const std::vector<float> rendered = resample(request);
    std::copy_n(rendered.begin(), std::min(rendered.size(), out.size()), out.begin());
}

void Engines::resample_parts(const resample::ContentRequest& request, const resample::PartSink& sink) const {
    const std::vector<float> rendered = resample(request);
    // The sink is called once, with the complete rendering at 0.
    sink(0, rendered);
}

std::vector<float> dry_read(std::span<const float> samples, const TimeMap& time_map, std::int64_t out_start,
                            std::uint64_t length) {
    std::vector<float> out(length, 0.0f);
    for (std::uint64_t k = 0; k < length; ++k) {
        const double position = static_cast<double>(out_start) + static_cast<double>(k);
        const std::int64_t x = numeric::saturating_cast<std::int64_t>(time_map.inverse(position));
        // No interpolation takes place; positions that map before or past the input stay at the 0
        // set above.
        if (x >= 0 && static_cast<std::uint64_t>(x) < samples.size()) out[k] = samples[static_cast<std::size_t>(x)];
    }
    return out;
}

std::vector<float> DryEngines::psola(const PsolaRequest& request) const {
    return dry_read(request.samples, request.time_map, request.out_start, request.length);
}

void DryEngines::reshape_partials(const ReshapeRequest&) const {}

std::vector<float> DryEngines::psola_correct(const CorrectionRequest& request) const {
    return {request.rendered.begin(), request.rendered.end()};
}

std::vector<float> DryEngines::harmonic(const HarmonicRequest& request) const {
    return dry_read(request.channel, request.time_map, request.out_start, request.length);
}

std::vector<float> DryEngines::resample(const resample::ContentRequest& request) const {
    return dry_read(request.samples, request.time_map, request.start, request.length);
}

bool DryEngines::quiet_bypassed(const QuietRequest&) const { return false; }

}  // namespace zandrel_vocrest_render
