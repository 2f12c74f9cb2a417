// The resynthesis engines behind the orchestration's engine door: PSOLA with partial
// reshaping and the correction filter, the harmonic engine bound to the resample engine's
// content render, and the resample engine with its quiet bypass.
#include "zandrel_vocrest_render/engines.h"

#include "zandrel_vocrest_render/harmonic/psola_correction.h"
#include "zandrel_vocrest_render/harmonic/render.h"
#include "zandrel_vocrest_render/partials.h"
#include "zandrel_vocrest_render/psola.h"
#include "zandrel_vocrest_render/resample.h"

namespace zandrel_vocrest_render {

namespace {

harmonic::HarmonicRequest request_of(const HarmonicRequest& r) {
    static const resample::RenderContentFn content = &resample::render_content;
    // Static because the returned request carries the address of this object, which has to outlive
    // the call. The lambda captures nothing and passes no streaming settings, unlike
    // resample_parts below.
    static const resample::RenderContentPartsFn parts = [](const resample::ContentRequest& request,
                                                           const resample::PartSink& sink) {
        resample::render_content_parts(request, sink);
    };
    // Filled by position, so the order here must follow that of harmonic::HarmonicRequest.
    return {r.channel, r.f0_view, r.time_map, r.curves, r.out_start, r.length, r.psola, r.config, content, &parts,
            r.pitch_references};
}

// Adds no fields of its own: each method unpacks its request and hands it to the matching engine
// function, so one const instance can serve all callers.
class ResynthesisEngines : public Engines {
public:
    std::vector<float> psola(const PsolaRequest& r) const override {
        // The grain settings travel apart from the PSOLA config and are filled by position: hop,
        // periods, then the complex flag.
        const psola::GrainStyle style{r.grains.unvoiced_hop_seconds, r.grains.grain_periods, r.grains.complex};
        return psola::render(r.samples, r.view, r.time_map, r.curves, r.out_start, r.length, r.config, style);
    }
    void reshape_partials(const ReshapeRequest& r) const override {
        partials::reshape(r.rendered, r.channel, r.out_start, r.frames, r.time_map, r.curves, r.config);
    }
    std::vector<float> psola_correct(const CorrectionRequest& r) const override {
        return psola_correction::correct(
            {r.rendered, r.channel, r.view, r.time_map, r.curves, r.out_start, r.psola, r.harmonic, r.config});
    }
    std::vector<float> harmonic(const HarmonicRequest& r) const override {
        return harmonic::render(request_of(r));
    }
    // Goes through the same request_of as harmonic, so both forms hand the engine identical inputs
    // and differ only in where the samples go.
    void harmonic_into(const HarmonicRequest& r, std::span<float> out) const override {
        harmonic::render_into(request_of(r), out);
    }
    std::vector<float> resample(const resample::ContentRequest& r) const override {
        return resample::render_content(r);
    }
    void resample_into(const resample::ContentRequest& r, std::span<float> out) const override {
        resample::render_content_into(r, out);
    }
    void resample_parts(const resample::ContentRequest& r, const resample::PartSink& sink) const override {
        // A player's windows (the renders that keep checkpoints) are held as it holds them.
        resample::Streaming streaming = r.checkpoints != nullptr ? resample::Streaming::played() : resample::Streaming{};
        // Set after the choice above because either branch yields a fresh Streaming that would
        // replace these values. The start position applies with or without checkpoints; without
        // them the pointer stays null on otherwise default settings.
        streaming.checkpoints = r.checkpoints;
        streaming.from = r.from;
        resample::render_content_parts(r, sink, streaming);
    }
    bool quiet_bypassed(const QuietRequest& r) const override {
        return resample::quiet_bypassed(r.channel, r.view, r.time_map, r.curves, r.out_start, r.length, r.psola,
                                        r.config);
    }
};

}  // namespace

const Engines& default_engines() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The language makes this initialisation happen once even when threads arrive together.
    static const ResynthesisEngines engines;
    return engines;
}

}  // namespace zandrel_vocrest_render
