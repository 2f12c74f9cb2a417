// The door through which region rendering reaches the three engines, the partial reshaping
// and the PSOLA correction, and the engine set used when a caller names none.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/partial_config.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/psola_correction_config.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/render.h"
#include "zandrel_vocrest_render/resample_config.h"
#include "zandrel_vocrest_render/resample_content.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render {

/// How PSOLA treats a region's grains, from the source's playback type and character.
struct GrainSettings {
    double unvoiced_hop_seconds = 0.005;
    double grain_periods = 1.0;
    bool complex = false;
};

/// One PSOLA render of `length` output samples from output position `out_start`.
struct PsolaRequest {
    std::span<const float> samples;   // a channel, or one of its formant bands
    const psola::SourceView& view;
    const TimeMap& time_map;
    const ShiftCurves& curves;
    std::int64_t out_start = 0;
    std::uint64_t length = 0;
    const psola::PsolaConfig& config;
    GrainSettings grains;
};

/// Partial reshaping of a PSOLA result (in place) against its source channel.
struct ReshapeRequest {
    std::vector<float>& rendered;
    std::span<const float> channel;
    std::int64_t out_start = 0;
    const zandrel_vocrest_model::Frames& frames;
    const TimeMap& time_map;
    const ShiftCurves& curves;
    const partials::PartialConfig& config;
};

/// The PSOLA correction filter over a PSOLA result.
struct CorrectionRequest {
    std::span<const float> rendered;
    std::span<const float> channel;
    const psola::SourceView& view;
    const TimeMap& time_map;
    const ShiftCurves& curves;
    std::int64_t out_start = 0;
    const psola::PsolaConfig& psola;
    const harmonic::HarmonicConfig& harmonic;
    const psola_correction::PsolaCorrectionConfig& config;
};

/// One harmonic-engine render; `f0_view` reads the repaired F0.
struct HarmonicRequest {
    std::span<const float> channel;
    const psola::SourceView& f0_view;
    const TimeMap& time_map;
    const ShiftCurves& curves;
    std::int64_t out_start = 0;
    std::uint64_t length = 0;
    const psola::PsolaConfig& psola;
    const harmonic::HarmonicConfig& config;
    /// The notes around the region, each at its analysed pitch (see `harmonic::PitchReference`).
    std::span<const harmonic::PitchReference> pitch_references = {};
};

/// The quiet-bypass test of the resample engine over one region of one channel.
struct QuietRequest {
    std::span<const float> channel;
    const psola::SourceView& view;
    const TimeMap& time_map;
    const ShiftCurves& curves;
    std::int64_t out_start = 0;
    std::uint64_t length = 0;
    const psola::PsolaConfig& psola;
    const resample::ResampleConfig& config;
};

/// The engines behind region rendering. Implementations keep no state between calls and are
/// called from several threads at once (one per channel of a region); every call allocates
/// its result. Each render returns exactly `length` samples.
class Engines {
public:
    virtual ~Engines() = default;
    virtual std::vector<float> psola(const PsolaRequest& request) const = 0;
    virtual void reshape_partials(const ReshapeRequest& request) const = 0;
    virtual std::vector<float> psola_correct(const CorrectionRequest& request) const = 0;
    virtual std::vector<float> harmonic(const HarmonicRequest& request) const = 0;
    /// The harmonic render written into `out` (exactly `length` samples), so that a long region
    /// needs no buffer of its own; by default a copy of `harmonic`.
    virtual void harmonic_into(const HarmonicRequest& request, std::span<float> out) const;
    virtual std::vector<float> resample(const resample::ContentRequest& request) const = 0;
    /// The resample render written into `out` (exactly `length` samples), as `harmonic_into`;
    /// by default a copy of `resample`.
    virtual void resample_into(const resample::ContentRequest& request, std::span<float> out) const;
    /// The resample render handed to `sink` in order as its parts are final, so that a long
    /// region is never held whole; by default `resample` passed as one part.
    virtual void resample_parts(const resample::ContentRequest& request, const resample::PartSink& sink) const;
    virtual bool quiet_bypassed(const QuietRequest& request) const = 0;
};

/// Engines that play the source through the time map without changing its pitch: each output
/// sample takes the source sample at its inverse-mapped position. They stand in for the
/// resynthesis engines in tests and show the orchestration's own cost in benchmarks.
class DryEngines : public Engines {
public:
    std::vector<float> psola(const PsolaRequest& request) const override;
    void reshape_partials(const ReshapeRequest& request) const override;
    std::vector<float> psola_correct(const CorrectionRequest& request) const override;
    std::vector<float> harmonic(const HarmonicRequest& request) const override;
    std::vector<float> resample(const resample::ContentRequest& request) const override;
    bool quiet_bypassed(const QuietRequest& request) const override;
};

/// `length` samples of `samples` read through the inverse time map from `out_start` on
/// (positions truncated toward zero, 0 outside the samples).
std::vector<float> dry_read(std::span<const float> samples, const TimeMap& time_map, std::int64_t out_start,
                            std::uint64_t length);

/// The resynthesis engines (PSOLA with partial reshaping and correction, harmonic, resample),
/// which `render_source` and the other entries use when the caller names none.
const Engines& default_engines();

}  // namespace zandrel_vocrest_render
