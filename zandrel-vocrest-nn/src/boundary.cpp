// The boundary networks: channel-major inputs, named outputs, logistic on the probability outputs.

#include "zandrel_vocrest_nn/boundary.h"

#include <optional>

#include "common/network.h"

namespace zandrel_vocrest_nn {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

// Flattens the rows into one float span, relying on each std::array<float, N> lying directly after
// the one before, then hands N over as the channel count. With N = 3, rows {1,2,3} and {4,5,6}
// come out as 1,4,2,5,3,6.
template <std::size_t N>
std::vector<float> channel_major(std::span<const std::array<float, N>> rows) {
    // An empty span may hold a null pointer, so it must not be dereferenced to reach the first
    // row's floats; a null pointer with length 0 stands in.
    return common::to_channel_major(std::span<const float>(rows.data() ? rows.data()->data() : nullptr, rows.size() * N), N);
}

// N cannot be deduced from the arguments, so each caller names it. It must equal the row width
// that filled the values, because nothing here checks that N * frames matches their size.
template <std::size_t N>
onnx::TensorView view(const std::vector<float>& values, std::size_t frames) {
    return {values, {1, static_cast<std::int64_t>(N), static_cast<std::int64_t>(frames)}};
}

// Maps each raw score into 0..1: a score of 0 becomes 0.5. A very negative score such as -100
// makes the exponential overflow to infinity, which gives 0 and not NaN. A NaN score stays NaN.
void logistic_in_place(std::vector<float>& values) {
    for (float& v : values) v = common::logistic(v);
}

}  // namespace

namespace boundary_net {

const std::span<const std::uint8_t> EMBEDDED_MODEL{};

Result<BoundaryNet> BoundaryNet::embedded() {
    auto model = common::load_embedded(EMBEDDED_MODEL, "embedded boundary model: ");
    if (!model) return fail(model.error());
    return BoundaryNet(std::move(*model));
}

Result<BoundaryNet> BoundaryNet::load(const std::filesystem::path& path) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return BoundaryNet(std::move(*model));
}

// Takes one row per frame, returns the network's logits as probabilities, and passes on any load
// or run error from the shared helper.
Result<std::vector<float>> BoundaryNet::scores(std::span<const SequenceRow> features) const {
    // No frames is a success with no scores, so the network is never run on a zero-length axis.
    if (features.empty()) return std::vector<float>{};
    const auto input = channel_major(features);
    const common::NamedInput inputs[] = {{"features", view<35>(input, features.size())}};
    const common::NamedOutput outputs[] = {{"logits", "no logits output"}};
    auto out = common::run(model_, inputs, outputs);
    if (!out) return fail(out.error());
    // Index 0 is valid because a successful run returns exactly one tensor per requested output,
    // and one was requested. The values are moved out since the tensor is not used again.
    std::vector<float> probabilities = std::move((*out)[0].values);
    logistic_in_place(probabilities);
    return probabilities;
}

}  // namespace boundary_net

namespace {

// The three inputs of the v3 and v4 networks, or nothing when the frame counts do not agree.
struct SharedInputs {
    // All three are channel-major and cover the same number of frames, which shared_inputs checks
    // before it builds the struct.
    std::vector<float> seq, mel, post;
    std::size_t frames = 0;
};

// Gathers the inputs for both later networks, so that they apply the same frame check and layout.
std::optional<SharedInputs> shared_inputs(std::span<const SequenceRow> seq, std::span<const MelRow> mel,
                                          std::span<const PosteriorRow> post) {
    // An empty seq is refused even when the other two are empty as well. With 100 seq rows, 100
    // mel rows and 99 post rows the result is also nothing; no input is cut to the shortest.
    if (seq.empty() || mel.size() != seq.size() || post.size() != seq.size()) return std::nullopt;
    return SharedInputs{channel_major(seq), channel_major(mel), channel_major(post), seq.size()};
}

// The widths 35, 64 and 6 must match the row types that shared_inputs flattened, and the names
// must match the inputs in the model file. The tensors come back in the order of `outputs`, which
// the callers index by position.
Result<std::vector<onnx::Tensor>> run_boundary(const onnx::Model& model, const SharedInputs& in,
                                               std::span<const common::NamedOutput> outputs) {
    const common::NamedInput inputs[] = {
        {"seq", view<35>(in.seq, in.frames)},
        {"mel", view<64>(in.mel, in.frames)},
        {"post", view<6>(in.post, in.frames)},
    };
    return common::run(model, inputs, outputs);
}

}  // namespace

namespace boundary_net_v3 {

const std::span<const std::uint8_t> EMBEDDED_MODEL{};

Result<BoundaryNetV3> BoundaryNetV3::embedded() {
    auto model = common::load_embedded(EMBEDDED_MODEL, "embedded boundary v3 model: ");
    if (!model) return fail(model.error());
    return BoundaryNetV3(std::move(*model));
}

Result<BoundaryNetV3> BoundaryNetV3::load(const std::filesystem::path& path) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return BoundaryNetV3(std::move(*model));
}

// Empty or mismatched inputs give a successful, default-constructed output, not an error. A caller
// that must tell a frame count mismatch from a quiet result has to compare the sizes itself.
Result<BoundaryV3Output> BoundaryNetV3::run(std::span<const SequenceRow> seq, std::span<const MelRow> mel,
                                            std::span<const PosteriorRow> post) const {
    auto in = shared_inputs(seq, mel, post);
    if (!in) return BoundaryV3Output{};
    // The order here fixes the positions read below: 0 is heat and 1 is offset. Reordering one
    // without the other would swap the results silently.
    const common::NamedOutput outputs[] = {{"heat", "no heat output"}, {"offset", "no offset output"}};
    auto out = run_boundary(model_, *in, outputs);
    if (!out) return fail(out.error());
    BoundaryV3Output result{std::move((*out)[0].values), std::move((*out)[1].values)};
    // Only heat is a probability; offset keeps the network's raw values.
    logistic_in_place(result.heat);
    return result;
}

}  // namespace boundary_net_v3

namespace boundary_net_v4 {

const std::span<const std::uint8_t> EMBEDDED_MODEL{};

Result<BoundaryNetV4> BoundaryNetV4::embedded() {
    auto model = common::load_embedded(EMBEDDED_MODEL, "embedded boundary v4 model: ");
    if (!model) return fail(model.error());
    return BoundaryNetV4(std::move(*model));
}

Result<BoundaryNetV4> BoundaryNetV4::load(const std::filesystem::path& path) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return BoundaryNetV4(std::move(*model));
}

// Follows the same path as the v3 run, including the empty success on unusable inputs, with two
// more outputs requested.
Result<BoundaryV4Output> BoundaryNetV4::run(std::span<const SequenceRow> seq, std::span<const MelRow> mel,
                                            std::span<const PosteriorRow> post) const {
    auto in = shared_inputs(seq, mel, post);
    if (!in) return BoundaryV4Output{};
    const common::NamedOutput outputs[] = {{"heat", "no heat output"}, {"offset", "no offset output"},
                                           {"off_heat", "no off_heat output"}, {"presence", "no presence output"}};
    auto out = run_boundary(model_, *in, outputs);
    if (!out) return fail(out.error());
    // The initializer is positional, so the struct's field order, the request order and the
    // indices 0 to 3 have to change together.
    BoundaryV4Output result{std::move((*out)[0].values), std::move((*out)[1].values), std::move((*out)[2].values),
                            std::move((*out)[3].values)};
    // Three of the four outputs go through the logistic; offset is left as the network wrote it.
    logistic_in_place(result.heat);
    logistic_in_place(result.off_heat);
    logistic_in_place(result.presence);
    return result;
}

}  // namespace boundary_net_v4

}  // namespace zandrel_vocrest_nn
