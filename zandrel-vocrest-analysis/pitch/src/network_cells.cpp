// The process's pitch and speech networks as the prior uses them: loaded once, on first use,
// and read-only afterwards (several threads may run them at once).
#include <mutex>

#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_nn/fcpe.h"
#include "zandrel_vocrest_nn/swiftf0.h"

namespace zandrel_vocrest_analysis::neural_prior {

namespace swiftf0 = zandrel_vocrest_nn::swiftf0;
namespace fcpe = zandrel_vocrest_nn::fcpe;

namespace {

// An empty model means this process has no usable pitch network; code that runs the network tests
// this field first.
struct PitchCell {
    std::optional<swiftf0::SwiftF0> model;
    PitchNetwork run;
};

// The static local is initialised once even when several threads arrive together: the others wait
// for the load to end. A missing or failed load leaves the model empty, and that result is kept
// for the life of the process, with no second try.
const PitchCell& pitch_cell() {
    static const PitchCell cell = [] {
        PitchCell c;
        if (swiftf0::EMBEDDED_MODEL.empty()) return c;
        auto loaded = swiftf0::SwiftF0::embedded();
        if (!loaded) return c;
        c.model.emplace(std::move(*loaded));
        return c;
    }();
    return cell;
}

// The network over a piece already at its own rate.
std::variant<PriorTrack, std::string, Cancelled> run_at_network_rate(std::span<const float> audio,
                                                                     std::size_t frames_wanted, ProgressFn& progress) {
    // The dereference has no check of its own. It relies on network() and network_at_gain()
    // handing out a callable only when the model is present.
    const auto& model = *pitch_cell().model;
    auto out = model.detect_with_progress(audio, progress, frames_wanted);
    if (!out) return out.error().message;
    // Two layers come back: the outer one carries an error, the inner one is empty when the
    // progress callback stopped the run.
    if (!out->has_value()) return Cancelled{};
    PriorTrack track;
    track.pitch = std::move((*out)->pitch);
    track.confidence = std::move((*out)->confidence);
    return track;
}

}  // namespace

// Returns the address of one static object, so network_passes can compare pointers to tell the
// process's own network from another one passed in.
const PitchNetwork* network() {
    static const PitchNetwork run = [](std::span<const float> samples, std::uint32_t rate,
                                       std::size_t frames_wanted, ProgressFn& progress)
        -> std::variant<PriorTrack, std::string, Cancelled> {
        const std::vector<float> audio = swiftf0::to_16k(samples, rate);
        return run_at_network_rate(audio, frames_wanted, progress);
    };
    return pitch_cell().model ? &run : nullptr;
}

// Gives an empty callable when there is no model, so test it before calling. The gain is captured
// by value and the result may outlive this call.
PitchNetwork network_at_gain(float gain) {
    if (!pitch_cell().model) return {};
    return [gain](std::span<const float> samples, std::uint32_t rate, std::size_t frames_wanted,
                  ProgressFn& progress) -> std::variant<PriorTrack, std::string, Cancelled> {
        std::vector<float> audio;
        {
            // The raised copy lives only in this block. It is freed before the network runs, so a
            // running piece holds just its converted audio.
            std::vector<float> louder(samples.begin(), samples.end());
            for (float& v : louder) v *= gain;
            audio = swiftf0::to_16k(louder, rate);
        }
        return run_at_network_rate(audio, frames_wanted, progress);
    };
}

// Gives one posterior frame per salience row, or nothing when there is no model, no rate, or the
// network fails.
std::optional<fusion::SpeechPosterior> speech_posterior(std::span<const float> samples,
                                                        std::uint32_t sample_rate) {
    // Optional: a model file where the lookup finds one (or the environment names one).
    static const std::optional<fcpe::SpeechPrior> model =
        fcpe::SpeechPrior::try_default(fcpe::default_location());
    if (!model || sample_rate == 0) return std::nullopt;  // no rate: no frame has a time
    const std::vector<float> audio = swiftf0::to_16k(samples, sample_rate);
    auto salience = model->salience(audio);
    if (!salience) return std::nullopt;
    fusion::SpeechPosterior posterior;
    posterior.frames.reserve(salience->frames);
    for (std::size_t i = 0; i < salience->frames; ++i)
        posterior.frames.push_back(fusion::frame_from_row(salience->row(i)));
    return posterior;
}

}  // namespace zandrel_vocrest_analysis::neural_prior
