// The front-end posterior network: log-mel frames in, six class posteriors per frame out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn::frontend_net {

using zandrel_vocrest_math::Result;

/// The built-in network file; empty in builds without one.
extern const std::span<const std::uint8_t> EMBEDDED_MODEL;

constexpr std::size_t mel_channels = 64;
constexpr std::size_t classes = 6;

class FrontendNet {
public:
    /// Fails with "embedded frontend model: <reason>".
    static Result<FrontendNet> embedded();
    static Result<FrontendNet> load(const std::filesystem::path& path);

    /// `mel` holds rows of 64 values (a shorter tail is ignored); one row of 6 posteriors per
    /// whole row, none (and no run) for fewer than 64 values.
    Result<std::vector<std::array<float, classes>>> posteriors(std::span<const float> mel) const;

private:
    explicit FrontendNet(onnx::Model model) : model_(std::move(model)) {}
    onnx::Model model_;
};

}  // namespace zandrel_vocrest_nn::frontend_net
