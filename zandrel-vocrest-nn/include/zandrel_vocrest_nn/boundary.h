// The note-boundary networks. All work frame by frame on one grid: each input and output has
// one value (or row) per frame. BoundaryNet scores sequence features; v3 and v4 combine them
// with mel frames and front-end posteriors into boundary heat maps.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn {

using SequenceRow = std::array<float, 35>;
using MelRow = std::array<float, 64>;
using PosteriorRow = std::array<float, 6>;

namespace boundary_net {

using zandrel_vocrest_math::Result;

/// The built-in network file; empty in builds without one.
extern const std::span<const std::uint8_t> EMBEDDED_MODEL;

class BoundaryNet {
public:
    /// Fails with "embedded boundary model: <reason>".
    static Result<BoundaryNet> embedded();
    static Result<BoundaryNet> load(const std::filesystem::path& path);

    /// One boundary probability per frame (logistic of the network's logits); no rows, no run.
    Result<std::vector<float>> scores(std::span<const SequenceRow> features) const;

private:
    explicit BoundaryNet(onnx::Model model) : model_(std::move(model)) {}
    onnx::Model model_;
};

}  // namespace boundary_net

namespace boundary_net_v3 {

using zandrel_vocrest_math::Result;

extern const std::span<const std::uint8_t> EMBEDDED_MODEL;

struct BoundaryV3Output {
    std::vector<float> heat;     // probability per frame
    std::vector<float> offset;   // sub-frame offset, as the network gives it
};

class BoundaryNetV3 {
public:
    /// Fails with "embedded boundary v3 model: <reason>".
    static Result<BoundaryNetV3> embedded();
    static Result<BoundaryNetV3> load(const std::filesystem::path& path);

    /// Empty lists without running when there are no frames or the row counts differ.
    Result<BoundaryV3Output> run(std::span<const SequenceRow> seq, std::span<const MelRow> mel,
                                 std::span<const PosteriorRow> post) const;

private:
    explicit BoundaryNetV3(onnx::Model model) : model_(std::move(model)) {}
    onnx::Model model_;
};

}  // namespace boundary_net_v3

namespace boundary_net_v4 {

using zandrel_vocrest_math::Result;

extern const std::span<const std::uint8_t> EMBEDDED_MODEL;

struct BoundaryV4Output {
    std::vector<float> heat;       // probability per frame
    std::vector<float> offset;     // as the network gives it
    std::vector<float> off_heat;   // note-end probability per frame
    std::vector<float> presence;   // probability per frame
};

class BoundaryNetV4 {
public:
    /// Fails with "embedded boundary v4 model: <reason>".
    static Result<BoundaryNetV4> embedded();
    static Result<BoundaryNetV4> load(const std::filesystem::path& path);

    /// Empty lists without running when there are no frames or the row counts differ.
    Result<BoundaryV4Output> run(std::span<const SequenceRow> seq, std::span<const MelRow> mel,
                                 std::span<const PosteriorRow> post) const;

private:
    explicit BoundaryNetV4(onnx::Model model) : model_(std::move(model)) {}
    onnx::Model model_;
};

}  // namespace boundary_net_v4

}  // namespace zandrel_vocrest_nn
