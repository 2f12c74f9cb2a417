// Loading models and running their graphs node by node on the calling thread; the operators
// share their tiles with the run's pool.

#include "zandrel_vocrest_nn/onnx.h"

#include <algorithm>
#include <exception>
#include <new>

#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/user_file.h"
#include "onnx/graph.h"
#include "onnx/load.h"
#include "onnx/ops.h"
#include "onnx/tensor_budget.h"

namespace zandrel_vocrest_nn::onnx {

namespace {

// Free blocks a model keeps between its runs, over all its idle caches. A run whose shapes were
// seen before takes its tensors from an arena instead, so the caches serve the first run of each
// shape and the outputs.
constexpr std::size_t retained_tensor_bytes = std::size_t{16} << 20;

// What a model keeps, arenas and blocks together, once none of its runs is under way or waiting:
// enough for the small networks' next runs, not a long take's live set for the life of the process
// (a server or a plug-in holds several models).
constexpr std::size_t idle_tensor_bytes = std::size_t{16} << 20;

// The key of a run's plan: the index and shape of each input given and the outputs asked for.
RunKey run_key(std::span<const Model::Input> inputs, std::span<const std::size_t> outputs) {
    RunKey key;
    for (const auto& in : inputs) {
        key.words.push_back(static_cast<std::int64_t>(in.index));
        key.words.push_back(static_cast<std::int64_t>(in.tensor.shape.size()));
        key.words.insert(key.words.end(), in.tensor.shape.begin(), in.tensor.shape.end());
        key.input_elements += static_cast<std::int64_t>(in.tensor.values.size());
    }
    key.words.push_back(-1);
    for (auto o : outputs) key.words.push_back(static_cast<std::int64_t>(o));
    return key;
}

}  // namespace

std::string element_type_name(std::int32_t type) {
    switch (type) {
    case 1: return "float";
    case 2: return "uint8";
    case 3: return "int8";
    case 4: return "uint16";
    case 5: return "int16";
    case 6: return "int32";
    case 7: return "int64";
    case 8: return "string";
    case 9: return "bool";
    case 10: return "float16";
    case 11: return "double";
    case 12: return "uint32";
    case 13: return "uint64";
    case 16: return "bfloat16";
    default: return "type " + std::to_string(type);
    }
}

std::string shape_text(const Shape& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

// ---- outputs ------------------------------------------------------------------

Output::Output(std::string name, std::shared_ptr<const Value> value)
    : name_(std::move(name)), value_(std::move(value)) {}

ElementType Output::element_type() const { return value_->type; }
const std::vector<std::int64_t>& Output::shape() const { return value_->shape; }

Result<Tensor> Output::to_float() const {
    Tensor t;
    t.shape = value_->shape;
    const auto n = static_cast<std::size_t>(value_->count());
    if (n == 0 && (value_->type == ElementType::f32 || value_->type == ElementType::f64)) return t;   // data may be null
    if (value_->type == ElementType::f32) {
        const float* p = value_->get<float>();
        t.values.assign(p, p + n);
    } else if (value_->type == ElementType::f64) {
        const double* p = value_->get<double>();
        t.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) t.values[i] = static_cast<float>(p[i]);
    } else {
        return fail("output " + name_ + " is a tensor of " +
                    element_type_name(static_cast<std::int32_t>(value_->type)) + ", not float");
    }
    return t;
}

Result<std::vector<std::int64_t>> Output::to_int64() const {
    const auto n = static_cast<std::size_t>(value_->count());
    std::vector<std::int64_t> out(n);
    if (n == 0 && value_->type != ElementType::f32 && value_->type != ElementType::f64) return out;   // data may be null
    switch (value_->type) {
    case ElementType::i64: std::copy_n(value_->get<std::int64_t>(), n, out.begin()); break;
    case ElementType::i32: std::copy_n(value_->get<std::int32_t>(), n, out.begin()); break;
    case ElementType::i8: std::copy_n(value_->get<std::int8_t>(), n, out.begin()); break;
    case ElementType::u8:
    case ElementType::boolean: std::copy_n(value_->get<std::uint8_t>(), n, out.begin()); break;
    default:
        return fail("output " + name_ + " is a tensor of " +
                    element_type_name(static_cast<std::int32_t>(value_->type)) + ", not integer");
    }
    return out;
}

// ---- loading --------------------------------------------------------------------

Model::Model(std::shared_ptr<const Graph> graph)
    : graph_(std::move(graph)), blocks_(std::make_shared<BlockStore>(retained_tensor_bytes, idle_tensor_bytes)) {}

namespace {

// Runs `load` (giving a `Result<Model>`), turning what it throws into the loading errors.
template <typename Load>
Result<Model> guarded_load(Load&& load) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
        return fail("out of memory while loading the model");
    } catch (const std::exception& e) {
        return fail(std::string("model failed to load: ") + e.what());
    }
}

}  // namespace

Result<Model> Model::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return fail("model is empty");
    ops::use_calling_thread_for_blas();
    return guarded_load([&]() -> Result<Model> {
        auto g = parse_model(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr);
        if (!g) return fail(g.error());
        return Model(std::move(*g));
    });
}

Result<Model> Model::from_file(const std::filesystem::path& path) {
    ops::use_calling_thread_for_blas();
    return guarded_load([&]() -> Result<Model> {
        namespace user_file = zandrel_vocrest_math::user_file;
        // The protocol buffer a model is stored in cannot exceed 2 GiB; a FIFO or a device
        // is refused before any read.
        auto read = user_file::read_small(path, std::uint64_t{2} << 30);
        if (!read) {
            if (read.error().kind == user_file::FileErrorKind::not_regular ||
                read.error().kind == user_file::FileErrorKind::too_large)
                return fail(user_file::reason(read.error(), path));
            return fail("cannot open the file");
        }
        auto bytes = std::make_shared<std::string>(std::move(*read));
        if (bytes->empty()) return fail("model is empty");
        auto g = parse_model(*bytes, std::shared_ptr<const void>(bytes, bytes->data()));
        if (!g) return fail(g.error());
        return Model(std::move(*g));
    });
}

Model::KeepMemory::KeepMemory(const Model& model) : blocks_(model.blocks_) { blocks_->run_begins(); }

Model::KeepMemory::~KeepMemory() { blocks_->run_ends(); }

Result<std::size_t> Model::input_index(std::string_view name) const {
    for (std::size_t i = 0; i < graph_->inputs.size(); ++i)
        if (graph_->inputs[i].name == name) return i;
    return fail("no input named " + std::string(name));
}

Result<std::size_t> Model::output_index(std::string_view name) const {
    for (std::size_t i = 0; i < graph_->outputs.size(); ++i)
        if (graph_->outputs[i].name == name) return i;
    return fail("no output named " + std::string(name));
}

const std::vector<PortInfo>& Model::inputs() const { return graph_->inputs; }
const std::vector<PortInfo>& Model::outputs() const { return graph_->outputs; }

std::optional<std::string> Model::metadata(std::string_view key) const {
    for (const auto& [k, v] : graph_->metadata)
        if (k == key) return v;
    return std::nullopt;
}

// ---- running ----------------------------------------------------------------------

namespace {

Result<std::vector<Output>> run_graph(const Graph& g, std::span<const Model::Input> inputs,
                                      std::span<const std::size_t> wanted,
                                      zandrel_vocrest_math::pool::ComputePool* pool, bool transform_convolutions) {
    std::vector<Value> live(g.slot_names.size());
    std::vector<const Value*> slot(g.slot_names.size(), nullptr);
    for (std::size_t s = 0; s < g.constants.size(); ++s)
        if (g.constants[s]) slot[s] = &*g.constants[s];

    std::vector<bool> given(g.inputs.size(), false);
    for (const auto& in : inputs) {
        if (in.index >= g.inputs.size()) return fail("no input with index " + std::to_string(in.index));
        const PortInfo& port = g.inputs[in.index];
        if (given[in.index]) return fail("input " + port.name + " is given twice");
        given[in.index] = true;
        if (port.element_type != 1 && port.element_type != 0)
            return fail("input " + port.name + " expects " + element_type_name(port.element_type) + ", not float");
        const Shape& shape = in.tensor.shape;
        for (auto d : shape)
            if (d < 0) return fail("input " + port.name + " has a negative dimension");
        if (element_count(shape) != static_cast<std::int64_t>(in.tensor.values.size()))
            return fail("input " + port.name + " has " + std::to_string(in.tensor.values.size()) +
                        " values for shape " + shape_text(shape));
        if (port.has_shape) {
            bool fits = port.dims.size() == shape.size();
            for (std::size_t i = 0; fits && i < shape.size(); ++i)
                fits = port.dims[i] < 0 || port.dims[i] == shape[i];
            if (!fits) {
                Shape declared = port.dims;
                std::string text = "[";
                for (std::size_t i = 0; i < declared.size(); ++i) {
                    if (i) text += ", ";
                    text += declared[i] < 0 ? (port.dim_params[i].empty() ? "?" : port.dim_params[i])
                                            : std::to_string(declared[i]);
                }
                return fail("input " + port.name + " has shape " + shape_text(shape) + ", expected " + text + "]");
            }
        }
        const int s = g.input_slots[in.index];
        Value v;
        v.type = ElementType::f32;
        v.shape = shape;
        v.data = in.tensor.values.data();
        live[s] = std::move(v);
        slot[s] = &live[s];
    }
    for (std::size_t i = 0; i < g.inputs.size(); ++i)
        if (!given[i]) return fail("input " + g.inputs[i].name + " is not given");
    for (auto w : wanted)
        if (w >= g.outputs.size()) return fail("no output with index " + std::to_string(w));

    std::vector<bool> is_output(g.slot_names.size(), false);
    for (int s : g.output_slots) is_output[s] = true;

    for (std::size_t n = 0; n < g.nodes.size(); ++n) {
        const Node& node = g.nodes[n];
        if (node.folded) continue;
        OpContext ctx{node, {}, {}, g.opset, pool, transform_convolutions};
        ctx.inputs.reserve(node.inputs.size());
        for (int s : node.inputs) ctx.inputs.push_back(s >= 0 ? slot[s] : nullptr);
        ctx.outputs.resize(node.outputs.size());
        auto done = node.kernel(ctx);
        if (!done) {
            const std::string label = node.name.empty() ? node.op_type : node.name + " (" + node.op_type + ")";
            return fail(label + ": " + done.error().text());
        }
        for (std::size_t o = 0; o < node.outputs.size(); ++o) {
            const int s = node.outputs[o];
            if (s < 0) continue;
            // A file may name more outputs than the operator writes; such a value has no elements.
            if (!ctx.outputs[o].data && ctx.outputs[o].count() != 0) {
                const std::string label = node.name.empty() ? node.op_type : node.name + " (" + node.op_type + ")";
                return fail(label + ": gives no value for output " + g.slot_names[static_cast<std::size_t>(s)]);
            }
            live[s] = std::move(ctx.outputs[o]);
            slot[s] = &live[s];
        }
        // Free what no later node reads.
        for (int s : node.inputs) {
            if (s >= 0 && g.last_use[s] == static_cast<int>(n) && !is_output[s] && !g.constants[s]) {
                live[s] = Value{};
                slot[s] = nullptr;
            }
        }
    }

    std::vector<Output> out;
    out.reserve(wanted.size());
    for (auto w : wanted) {
        const int s = g.output_slots[w];
        if (!slot[s]) return fail("output " + g.outputs[w].name + " was not computed");
        auto value = std::make_shared<Value>(*slot[s]);
        if ((!value->owner && value->data) || in_run_arena(value->data)) {
            // A borrowed input passed straight through: copy it, the caller's buffer may go.
            // So is a tensor in the run's arena, which the next run takes over.
            BlocksApart apart;
            dispatch(value->type, [&](auto tag) {
                using T = decltype(tag);
                T* p = nullptr;
                Value copy = make_value<T>(value->shape, p, value->type);
                std::copy_n(value->get<T>(), value->count(), p);
                *value = std::move(copy);
            });
        }
        out.emplace_back(g.outputs[w].name, std::move(value));
    }
    return out;
}

}  // namespace

Result<std::vector<Output>> Model::run(std::span<const Input> inputs, std::span<const std::size_t> outputs,
                                       const RunOptions& options) const {
    try {
        // The run waits its turn for the bytes it will hold, then takes its tensors from an arena
        // laid out by the first run of its shapes (or records that layout), kept between runs.
        const RunKey key = run_key(inputs, outputs);
        RunBlocks blocks(options.max_live_tensor_bytes, blocks_.get(), &key, &TensorBudget::process());
        // Pool tasks compute with flush-to-zero; so does the rest of the run, so that no value
        // depends on which thread computed it.
        zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
        std::shared_ptr<zandrel_vocrest_math::pool::ComputePool> pool;
        if (!options.single_thread) pool = options.pool ? options.pool : zandrel_vocrest_math::pool::pool();
        return run_graph(*graph_, inputs, outputs, pool.get(), options.transform_convolutions);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while running the model");
    } catch (const std::exception& e) {
        return fail(std::string("run failed, ") + e.what());
    }
}

}  // namespace zandrel_vocrest_nn::onnx
