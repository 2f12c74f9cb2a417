// The front-end network: mel rows to channel-major input, posteriors regrouped per frame.

#include "zandrel_vocrest_nn/frontend.h"

#include "common/network.h"

namespace zandrel_vocrest_nn::frontend_net {

using zandrel_vocrest_math::fail;

const std::span<const std::uint8_t> EMBEDDED_MODEL{};

Result<FrontendNet> FrontendNet::embedded() {
    auto model = common::load_embedded(EMBEDDED_MODEL, "embedded frontend model: ");
    if (!model) return fail(model.error());
    return FrontendNet(std::move(*model));
}

Result<FrontendNet> FrontendNet::load(const std::filesystem::path& path) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return FrontendNet(std::move(*model));
}

// Runs the network on flat, frame-major mel values and returns one array of class values per
// frame.
Result<std::vector<std::array<float, classes>>> FrontendNet::posteriors(std::span<const float> mel) const {
    // Values after the last complete frame are ignored, and input shorter than one frame is a
    // success with no rows.
    const std::size_t frames = mel.size() / mel_channels;
    if (frames == 0) return std::vector<std::array<float, classes>>{};
    // The span is cut to whole frames so that the data agrees with the frame count declared in the
    // shape below.
    const auto input = common::to_channel_major(mel.first(frames * mel_channels), mel_channels);
    const common::NamedInput inputs[] = {
        {"mel", {input, {1, static_cast<std::int64_t>(mel_channels), static_cast<std::int64_t>(frames)}}}};
    const common::NamedOutput outputs[] = {{"posteriors", "no posteriors output"}};
    auto out = common::run(model_, inputs, outputs);
    if (!out) return fail(out.error());
    const auto& p = (*out)[0].values;
    // A file network could return fewer values than the built-in one; never read past them.
    if (p.size() < classes * frames)
        return fail("posteriors output holds " + std::to_string(p.size()) + " values, expected " +
                    std::to_string(classes * frames));
    // The size check above must come first, since the loop reads up to index classes * frames - 1.
    std::vector<std::array<float, classes>> rows(frames);
    // Undoes the channel-major layout. With 3 frames, frame 1 takes its class 0 from p[1] and its
    // class 1 from p[4]. Surplus values beyond the expected count are not read.
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t c = 0; c < classes; ++c) rows[t][c] = p[c * frames + t];
    return rows;
}

}  // namespace zandrel_vocrest_nn::frontend_net
