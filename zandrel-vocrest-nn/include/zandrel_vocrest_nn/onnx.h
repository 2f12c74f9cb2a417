// A small inference runtime for ONNX models: loads a model from bytes or a file,
// resolves inputs and outputs by name and runs the graph node by node on the calling thread,
// spreading the large operators over the compute pool. Shapes are resolved at run time, so
// free dimensions ("frames", "samples") take any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_math::pool {
class ComputePool;
}

namespace zandrel_vocrest_nn::onnx {

using zandrel_vocrest_math::Result;

/// Element types, numbered as in the ONNX format.
enum class ElementType : std::int32_t {
    f32 = 1,
    u8 = 2,
    i8 = 3,
    i32 = 6,
    i64 = 7,
    boolean = 9,
    f64 = 11,
};

/// The ONNX name of an element type ("float", "int64", ...), or "type N" for others.
std::string element_type_name(std::int32_t type);

/// A 32-bit float tensor handed to a run without a copy; the values must outlive the run.
/// An empty `shape` is a scalar.
struct TensorView {
    std::span<const float> values;
    std::vector<std::int64_t> shape;
};

/// A 32-bit float tensor with its elements in logical order (last dimension fastest).
struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

struct Value;   // a typed tensor inside the runtime

/// One output of a run, in its own element type until it is read as floats.
class Output {
public:
    explicit Output(std::string name, std::shared_ptr<const Value> value);

    const std::string& name() const { return name_; }
    ElementType element_type() const;
    const std::vector<std::int64_t>& shape() const;

    /// The elements as 32-bit floats. 64-bit floats are narrowed; any other element type
    /// fails with a text naming the output and its type.
    Result<Tensor> to_float() const;

    /// The elements of an integer or bool output as 64-bit integers; other types fail.
    Result<std::vector<std::int64_t>> to_int64() const;

private:
    std::string name_;
    std::shared_ptr<const Value> value_;
};

/// A declared input or output of the graph. Dimensions of -1 are free (`dim_params` names them).
struct PortInfo {
    std::string name;
    std::int32_t element_type = 0;
    std::vector<std::int64_t> dims;
    std::vector<std::string> dim_params;
    bool has_shape = false;
};

struct Graph;        // the parsed, checked graph
class BlockStore;    // tensor memory kept between runs

/// How one run spreads its work. Convolutions, matrix products, transforms and large
/// element-wise operators split their outputs into tiles fixed by the tensor sizes alone
/// (output channels, rows, columns or element ranges, each reduced in one fixed order), so a
/// run gives the same bits on any pool of any size, and on the calling thread alone.
struct RunOptions {
    /// The pool for the tiles; none means the process-wide compute pool (the calling thread
    /// alone when there is none). A run started on a pool thread is helped by that pool, as
    /// any nested loop is, so parallel callers do not oversubscribe it.
    std::shared_ptr<zandrel_vocrest_math::pool::ComputePool> pool;
    /// Keeps every tile on the calling thread.
    bool single_thread = false;
    /// The most bytes the run's own tensors may hold at once (inputs and initializers not
    /// counted); a run that would need more fails with a text giving both figures.
    std::size_t max_live_tensor_bytes = std::size_t{4} << 30;
    /// Convolutions of many channels with kernels of several rows sum those rows through
    /// Winograd's minimal filtering (3 times fewer multiply-adds for five rows); their values
    /// then differ from the term-by-term sums by a few units in the last place of the terms'
    /// magnitudes. False sums every term directly, the reference.
    bool transform_convolutions = true;
};

/// A loaded model. Immutable: `run` may be called from several threads at once. The first run
/// of each set of input shapes records where its tensors live; the runs after it take all of
/// them from one block laid out by that record (tensors live at once never share a byte), kept
/// between runs so that they find their memory already mapped. Before it starts, a run waits
/// until the bytes it will hold fit in a budget that the runs of every model of the process
/// share (a run larger than the whole budget goes alone), so that runs started side by side do
/// not add up their memory. Once no run of the model is under way or waiting, the memory it
/// kept goes back to the system but for a small part for the small networks' next runs.
class Model {
public:
    /// Parses the model in place: tensors of the graph point into `bytes`, which must stay
    /// alive and unchanged as long as the model (built-in models are static arrays).
    static Result<Model> from_bytes(std::span<const std::uint8_t> bytes);

    /// Reads the file whole and parses it; the model keeps the bytes.
    static Result<Model> from_file(const std::filesystem::path& path);

    /// Index of a graph input or output by name; unknown names fail with a text naming them.
    Result<std::size_t> input_index(std::string_view name) const;
    Result<std::size_t> output_index(std::string_view name) const;

    const std::vector<PortInfo>& inputs() const;
    const std::vector<PortInfo>& outputs() const;

    /// A metadata entry of the model file, if present.
    std::optional<std::string> metadata(std::string_view key) const;

    struct Input {
        std::size_t index = 0;   // from input_index
        TensorView tensor;
    };

    /// Runs the graph with the given inputs (every graph input without an initializer must be
    /// given) and returns the requested outputs in the order asked for. The whole run computes
    /// with flush-to-zero set, as pool threads do.
    Result<std::vector<Output>> run(std::span<const Input> inputs,
                                    std::span<const std::size_t> outputs,
                                    const RunOptions& options = {}) const;

    /// While it lives, the memory the model keeps between runs stays kept as if a run were under
    /// way, so that a caller running the graph piece after piece finds each piece's tensors in
    /// place; it goes back to the system once the last run after it ends.
    class KeepMemory {
    public:
        explicit KeepMemory(const Model& model);
        ~KeepMemory();
        KeepMemory(const KeepMemory&) = delete;
        KeepMemory& operator=(const KeepMemory&) = delete;

    private:
        std::shared_ptr<BlockStore> blocks_;
    };

private:
    explicit Model(std::shared_ptr<const Graph> graph);
    std::shared_ptr<const Graph> graph_;
    std::shared_ptr<BlockStore> blocks_;
};

}  // namespace zandrel_vocrest_nn::onnx
