// The front end: log-mel rows and the front-end network's posteriors.
#include "zandrel_vocrest_analysis/frontend.h"

#include "zandrel_vocrest_nn/frontend.h"

namespace zandrel_vocrest_analysis::frontend {

using zandrel_vocrest_nn::frontend_net::FrontendNet;

// Defined here rather than in the class, so code that uses FrontEnd needs no network header.
struct FrontEnd::Network {
    FrontendNet net;
};

FrontEnd::FrontEnd(const MelConfig& config, std::unique_ptr<Network> network)
    : extractor_(config), network_(std::move(network)) {}
// The moves and the destructor are defaulted below Network's definition because unique_ptr needs
// the complete type to delete it. A moved-from FrontEnd has a null network and must not be run.
FrontEnd::FrontEnd(FrontEnd&&) noexcept = default;
FrontEnd& FrontEnd::operator=(FrontEnd&&) noexcept = default;
FrontEnd::~FrontEnd() = default;

// Loading happens before construction, so a failure returns an error and no FrontEnd exists
// without its network.
Result<FrontEnd> FrontEnd::create(const MelConfig& config) {
    auto net = FrontendNet::embedded();
    if (!net) return zandrel_vocrest_math::fail(net.error().message);
    return FrontEnd(config, std::make_unique<Network>(Network{std::move(*net)}));
}

Result<FrontEnd> FrontEnd::with_model_file(const MelConfig& config, const std::string& path) {
    auto net = FrontendNet::load(path);
    if (!net) return zandrel_vocrest_math::fail(net.error().message);
    return FrontEnd(config, std::make_unique<Network>(Network{std::move(*net)}));
}

Result<FrontendOutput> FrontEnd::run(std::span<const float> audio, std::uint32_t sample_rate) const {
    FrontendOutput out;
    out.mel = extractor_.log_mel_at_rate(audio, sample_rate);
    auto posteriors = network_->net.posteriors(out.mel);
    if (!posteriors) return zandrel_vocrest_math::fail(posteriors.error().message);
    out.posteriors = std::move(*posteriors);
    const MelConfig& c = extractor_.config();
    // The rows follow the extractor's rate, not the caller's `sample_rate`: a hop of 160 at 16000
    // Hz gives 0.01 s.
    out.hop_seconds = static_cast<double>(c.hop) / static_cast<double>(c.sample_rate);
    return out;
}

// Gives the same rows as run() without touching the network.
std::vector<float> FrontEnd::mel_only(std::span<const float> audio, std::uint32_t sample_rate) const {
    return extractor_.log_mel_at_rate(audio, sample_rate);
}

}  // namespace zandrel_vocrest_analysis::frontend
