// Reading an ONNX model file into a checked graph. The file is walked with our own
// wire-format reader; tensors whose raw bytes are suitably aligned are used in place.
// Sections: tensors · attributes · value infos · graph · model

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "onnx/conv_winograd.h"
#include "onnx/graph.h"
#include "onnx/load.h"
#include "onnx/wire.h"

namespace zandrel_vocrest_nn::onnx {

using wire::Field;
using wire::Reader;
using wire::WireType;

namespace {

// 2^34 elements. With elements of at most 8 bytes the byte count stays at or below 2^37, so the
// size products computed in parse_tensor cannot overflow 64 bits.
constexpr std::int64_t max_elements = std::int64_t{1} << 34;

// ---- tensors ----------------------------------------------------------------

// Appends the values of a repeated scalar field, packed or not.
template <typename T, typename Convert>
bool read_repeated(const Field& field, std::vector<T>& out, Convert convert) {
    // A repeated field may arrive in several pieces, so each piece is appended to what out already
    // holds. A packed float payload is values back to back: 12 bytes append 3 floats, while 10
    // bytes are refused. convert is used for integer targets only; floats and doubles are copied
    // bit for bit.
    if (field.type == WireType::bytes) {
        if constexpr (sizeof(T) == 4 && std::is_same_v<T, float>) {
            if (field.bytes.size() % 4 != 0) return false;
            const std::size_t n = field.bytes.size() / 4;
            // An empty payload is valid and adds nothing. Returning here keeps memcpy away from
            // pointers that may be null.
            if (n == 0) return true;
            const std::size_t old = out.size();
            out.resize(old + n);
            std::memcpy(out.data() + old, field.bytes.data(), n * 4);
            return true;
        } else if constexpr (std::is_same_v<T, double>) {
            if (field.bytes.size() % 8 != 0) return false;
            const std::size_t n = field.bytes.size() / 8;
            if (n == 0) return true;
            const std::size_t old = out.size();
            out.resize(old + n);
            std::memcpy(out.data() + old, field.bytes.data(), n * 8);
            return true;
        } else {
            // Packed varints differ in length, so the element count is not known up front. They
            // are decoded one at a time until the payload ends, and a varint that cannot be read
            // fails the field.
            Reader packed(field.bytes);
            while (!packed.at_end()) {
                std::uint64_t v = 0;
                if (!packed.read_varint(v)) return false;
                out.push_back(convert(v));
            }
            return true;
        }
    }
    // The unpacked form carries one value per field. Its wire type must match the target exactly;
    // otherwise the scalar's bits would be taken for a value of another kind.
    if constexpr (std::is_same_v<T, float>) {
        if (field.type != WireType::fixed32) return false;
        std::uint32_t bits = static_cast<std::uint32_t>(field.scalar);
        float f;
        std::memcpy(&f, &bits, 4);
        out.push_back(f);
    } else if constexpr (std::is_same_v<T, double>) {
        if (field.type != WireType::fixed64) return false;
        double d;
        std::memcpy(&d, &field.scalar, 8);
        out.push_back(d);
    } else {
        if (field.type != WireType::varint) return false;
        out.push_back(convert(field.scalar));
    }
    return true;
}

// Negative integers travel as 64-bit two's complement varints, so the cast restores the sign: 2^64
// - 1 becomes -1.
std::int64_t as_int64(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// The accepted ONNX element type codes are float, uint8, int8, int32, int64, bool and double, in
// the order of the cases. parse_tensor asks here before it casts the code to ElementType and
// relies on its element size.
bool supported_type(std::int32_t t) {
    switch (t) {
    case 1: case 2: case 3: case 6: case 7: case 9: case 11: return true;
    default: return false;
    }
}

// Allocates a value through make_value, which hands back its storage in out, and fills it from
// source. n must equal the element count of shape; the callers check that first. With n at 0 the
// source may be null, so the copy is skipped.
template <typename T>
Value owned_copy(ElementType type, Shape shape, const T* source, std::size_t n) {
    T* out = nullptr;
    Value v = make_value<T>(std::move(shape), out, type);
    if (n) std::memcpy(out, source, n * sizeof(T));
    return v;
}

}  // namespace

// Fields can come in any order, so the loop only collects them; type, shape and payload are judged
// together afterwards. The result either points into message and shares owner to keep those bytes
// alive, or owns a copy. name_out may be null.
Result<Value> parse_tensor(std::string_view message, const std::shared_ptr<const void>& owner,
                           std::string* name_out) {
    Reader r(message);
    Field f;
    Shape dims;
    std::int32_t data_type = 0;
    std::string name;
    std::string_view raw;
    bool has_raw = false, external = false;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<std::int64_t> int64s;
    std::vector<std::int64_t> int32s;   // int32_data holds every narrow type
    while (r.next(f)) {
        bool good = true;
        switch (f.number) {
        case 1: good = read_repeated(f, dims, as_int64); break;
        case 2: data_type = static_cast<std::int32_t>(f.scalar); break;
        case 4: good = read_repeated(f, floats, [](std::uint64_t) { return 0.0f; }); break;
        // Narrowing to 32 bits and widening again restores the sign of negative values, whether or
        // not the varint was sign-extended to 64 bits.
        case 5: good = read_repeated(f, int32s, [](std::uint64_t v) {
                    return static_cast<std::int64_t>(static_cast<std::int32_t>(v)); });
                break;
        case 7: good = read_repeated(f, int64s, as_int64); break;
        case 8: name.assign(f.bytes); break;
        case 9: raw = f.bytes; has_raw = true; break;
        case 10: good = read_repeated(f, doubles, [](std::uint64_t) { return 0.0; }); break;
        case 14: external = f.scalar == 1; break;
        default: break;
        }
        if (!good) return fail("malformed tensor " + name);
    }
    // next() returns false both at the end and on broken input, so only failed() tells a complete
    // message from a damaged one. The other readers in this file are checked the same way.
    if (r.failed()) return fail("malformed tensor " + name);
    if (name_out) *name_out = name;
    if (external) return fail("tensor with external data is not supported: " + name);
    // This has to precede the cast to ElementType, since element_size and dispatch below are then
    // reached with listed types only.
    if (!supported_type(data_type))
        return fail("unsupported element type " + element_type_name(data_type) + " of tensor " + name);
    std::int64_t count = 1;
    for (auto d : dims) {
        // Dividing the limit avoids overflowing the product it guards. For dims 2^20 x 2^20, count
        // is 2^20 at the second step and 2^34 / 2^20 is 2^14, so the shape is refused. A zero
        // dimension makes the count 0, and no dimensions at all leave it at 1, a scalar.
        if (d < 0 || (d > 0 && count > max_elements / d)) return fail("bad tensor shape of " + name);
        count *= d;
    }
    const auto type = static_cast<ElementType>(data_type);
    const std::size_t esize = element_size(type);
    const auto n = static_cast<std::size_t>(count);
    if (has_raw) {
        // Raw data must fill the shape exactly: a float tensor of 2 x 3 needs 24 bytes. This check
        // is what allows the code below to read n elements without further bounds tests.
        if (raw.size() != n * esize)
            return fail("tensor " + name + " holds " + std::to_string(raw.size()) + " bytes, expected " +
                        std::to_string(n * esize));
        const auto address = reinterpret_cast<std::uintptr_t>(raw.data());
        // In-place use requires an address that is a multiple of the element size: floats at an
        // address ending in 8 qualify, at one ending in 2 they do not. Empty tensors take the
        // copying path, so they never refer to the file's bytes.
        if (address % esize == 0 && n > 0) {
            Value v;
            v.type = type;
            v.shape = std::move(dims);
            v.data = raw.data();
            // Sharing the owner keeps the file's bytes alive for as long as this value, or a copy
            // of it, exists.
            v.owner = owner;
            return v;
        }
        // Misaligned bytes cannot be read in place as their element type: copy them once.
        return dispatch(type, [&](auto tag) {
            using T = decltype(tag);
            std::vector<T> tmp(n);
            if (n) std::memcpy(tmp.data(), raw.data(), n * sizeof(T));
            return owned_copy<T>(type, std::move(dims), tmp.data(), n);
        });
    }
    // Typed lists must hold exactly as many values as the shape asks for. A tensor without any
    // data therefore passes only when its count is 0.
    auto check = [&](std::size_t have) -> Result<void> {
        if (have != n)
            return fail("tensor " + name + " holds " + std::to_string(have) + " values, expected " +
                        std::to_string(n));
        return {};
    };
    switch (type) {
    case ElementType::f32:
        if (auto c = check(floats.size()); !c) return fail(c.error());
        return owned_copy<float>(type, std::move(dims), floats.data(), n);
    case ElementType::f64:
        if (auto c = check(doubles.size()); !c) return fail(c.error());
        return owned_copy<double>(type, std::move(dims), doubles.data(), n);
    case ElementType::i64:
        if (auto c = check(int64s.size()); !c) return fail(c.error());
        return owned_copy<std::int64_t>(type, std::move(dims), int64s.data(), n);
    default: {
        // The remaining supported types (int32, int8, uint8 and bool) all come from int32_data, so
        // each element is cast to its own type before the copy.
        if (auto c = check(int32s.size()); !c) return fail(c.error());
        return dispatch(type, [&](auto tag) {
            using T = decltype(tag);
            std::vector<T> tmp(n);
            for (std::size_t i = 0; i < n; ++i) tmp[i] = static_cast<T>(int32s[i]);
            return owned_copy<T>(type, std::move(dims), tmp.data(), n);
        });
    }
    }
}

namespace {

// ---- attributes -------------------------------------------------------------

Result<Attribute> parse_attribute(std::string_view message, const std::shared_ptr<const void>& owner) {
    // The kinds that are refused, graphs and references, are only flagged in the loop and reported
    // after it, so that the message can carry the attribute's name even when the name comes later
    // in the bytes.
    Reader r(message);
    Field f;
    Attribute a;
    std::string_view tensor_bytes;
    bool has_tensor = false, has_graph = false, has_ref = false;
    while (r.next(f)) {
        bool good = true;
        switch (f.number) {
        case 1: a.name.assign(f.bytes); break;
        case 2:
            if (f.type == WireType::fixed32) {
                std::uint32_t bits = static_cast<std::uint32_t>(f.scalar);
                std::memcpy(&a.f, &bits, 4);
            } else {
                good = false;
            }
            break;
        case 3: a.i = static_cast<std::int64_t>(f.scalar); break;
        case 4: a.s.assign(f.bytes); break;
        // The tensor is parsed after the loop; until then only a view of its bytes is kept. If the
        // field occurs twice, the last one counts.
        case 5: tensor_bytes = f.bytes; has_tensor = true; break;
        case 6: case 11: has_graph = true; break;
        case 7: good = read_repeated(f, a.floats, [](std::uint64_t) { return 0.0f; }); break;
        case 8: good = read_repeated(f, a.ints, as_int64); break;
        case 20: a.type = static_cast<AttributeType>(f.scalar); break;
        case 21: has_ref = true; break;
        default: break;
        }
        if (!good) return fail("malformed attribute " + a.name);
    }
    if (r.failed()) return fail("malformed attribute " + a.name);
    if (has_graph) return fail("graph attributes are not supported: " + a.name);
    if (has_ref) return fail("referenced attributes are not supported: " + a.name);
    if (has_tensor) {
        auto t = parse_tensor(tensor_bytes, owner, nullptr);
        if (!t) return fail(t.error());
        a.tensor = std::move(*t);
    }
    return a;
}

// ---- value infos --------------------------------------------------------------

Result<PortInfo> parse_value_info(std::string_view message) {
    // Walks four nested messages: value info, type, tensor type, then shape with its dimensions.
    // Each level has its own reader and its own failure check, because an inner reader that stops
    // early leaves the outer one intact.
    PortInfo info;
    Reader r(message);
    Field f;
    while (r.next(f)) {
        if (f.number == 1 && f.type == WireType::bytes) info.name.assign(f.bytes);
        if (f.number != 2 || f.type != WireType::bytes) continue;
        Reader type_reader(f.bytes);
        Field tf;
        while (type_reader.next(tf)) {
            if (tf.number != 1 || tf.type != WireType::bytes) continue;   // tensor_type only
            Reader tensor_reader(tf.bytes);
            Field tt;
            while (tensor_reader.next(tt)) {
                if (tt.number == 1) info.element_type = static_cast<std::int32_t>(tt.scalar);
                if (tt.number != 2 || tt.type != WireType::bytes) continue;
                // Set as soon as a shape field is present, even an empty one. That separates a
                // scalar, which has a shape of no dimensions, from a port whose shape is not
                // given.
                info.has_shape = true;
                Reader shape_reader(tt.bytes);
                Field sf;
                while (shape_reader.next(sf)) {
                    if (sf.number != 1 || sf.type != WireType::bytes) continue;
                    Reader dim_reader(sf.bytes);
                    Field df;
                    // A dimension without a number stays -1. Both lists grow together, so index k
                    // means the same axis in each: a shape of "batch" by 3 gives dims {-1, 3} and
                    // dim_params {"batch", ""}.
                    std::int64_t value = -1;
                    std::string param;
                    while (dim_reader.next(df)) {
                        if (df.number == 1 && df.type == WireType::varint) value = static_cast<std::int64_t>(df.scalar);
                        if (df.number == 2 && df.type == WireType::bytes) param.assign(df.bytes);
                    }
                    if (dim_reader.failed()) return fail("malformed value info " + info.name);
                    info.dims.push_back(value);
                    info.dim_params.push_back(param);
                }
                if (shape_reader.failed()) return fail("malformed value info " + info.name);
            }
            if (tensor_reader.failed()) return fail("malformed value info " + info.name);
        }
        if (type_reader.failed()) return fail("malformed value info " + info.name);
    }
    if (r.failed()) return fail("malformed value info " + info.name);
    return info;
}

// ---- graph ----------------------------------------------------------------------

struct GraphBuilder {
    // The graph being filled. Only slot() adds to its slot_names and constants during parsing, one
    // entry each per new name, which keeps both indexable by any slot number.
    Graph& g;
    // Maps a value name to its slot. Slots are numbered from 0 in order of first appearance.
    std::unordered_map<std::string, int> slots;

    int slot(const std::string& name) {
        // The candidate number is the current count of names, which is the next free slot. When
        // the name is already known try_emplace changes nothing and the earlier slot is returned.
        auto [it, inserted] = slots.try_emplace(name, static_cast<int>(g.slot_names.size()));
        if (inserted) {
            g.slot_names.push_back(name);
            g.constants.emplace_back();
        }
        return it->second;
    }
};

// Turns one node message into a Node with its kernel resolved. Inputs are checked against defined
// before the outputs are marked in it, so a node cannot read its own result, and nodes must be
// parsed in file order for the check to mean anything.
Result<Node> parse_node(std::string_view message, const std::shared_ptr<const void>& owner,
                        GraphBuilder& builder, std::vector<bool>& defined) {
    Node node;
    Reader r(message);
    Field f;
    std::vector<std::string> in_names, out_names;
    std::string domain;
    while (r.next(f)) {
        if (f.type != WireType::bytes) continue;
        switch (f.number) {
        case 1: in_names.emplace_back(f.bytes); break;
        case 2: out_names.emplace_back(f.bytes); break;
        case 3: node.name.assign(f.bytes); break;
        case 4: node.op_type.assign(f.bytes); break;
        case 5: {
            auto a = parse_attribute(f.bytes, owner);
            if (!a) return fail(a.error());
            node.attributes.push_back(std::move(*a));
            break;
        }
        case 7: domain.assign(f.bytes); break;
        default: break;
        }
    }
    if (r.failed()) return fail("malformed node " + node.name);
    if (!domain.empty() && domain != "ai.onnx")
        return fail("unsupported operator domain " + domain + " of " + node.op_type);
    const OpInfo* op = find_op(node.op_type);
    if (!op) return fail("unsupported operator " + node.op_type);
    // Every kernel writes its first output.
    if (out_names.empty()) return fail("operator " + node.op_type + " has no outputs");
    // An attribute the operator does not list is an error rather than ignored, since the kernel
    // would otherwise compute something other than what the model asks for.
    for (const auto& a : node.attributes) {
        if (std::find(op->attributes.begin(), op->attributes.end(), a.name) == op->attributes.end())
            return fail("unsupported attribute " + a.name + " of operator " + node.op_type);
    }
    node.kernel = op->kernel;
    for (const auto& name : in_names) {
        if (name.empty()) {
            // The omitted input keeps its place as -1, because kernels find their inputs by
            // position.
            node.inputs.push_back(-1);
            continue;
        }
        const int s = builder.slot(name);
        if (static_cast<std::size_t>(s) >= defined.size()) defined.resize(s + 1, false);
        // Passing this for every node proves that the file order is a valid execution order, so no
        // sorting is needed later.
        if (!defined[s]) return fail("input " + name + " of node " + node.name + " is not defined before it");
        node.inputs.push_back(s);
    }
    for (const auto& name : out_names) {
        if (name.empty()) {
            node.outputs.push_back(-1);
            continue;
        }
        const int s = builder.slot(name);
        if (static_cast<std::size_t>(s) >= defined.size()) defined.resize(s + 1, false);
        // Each slot gets a single writer. This also refuses a node output that carries the name of
        // an initializer or a graph input, and the same name twice within one node.
        if (defined[s]) return fail("value " + name + " is defined twice");
        defined[s] = true;
        node.outputs.push_back(s);
    }
    return node;
}

// Who reads each slot of a graph: how many nodes, the last of them, and whether the slot is
// one of the graph's outputs.
struct SlotReaders {
    // Counts occurrences, so a node that takes the same slot as two of its inputs adds 2. A count
    // of 1 therefore means one node reading it in one place.
    std::vector<int> count;
    // Index of the last reading node, or -1 when nothing reads the slot. It identifies the sole
    // reader only where count is 1.
    std::vector<int> node;
    std::vector<bool> is_output;

    explicit SlotReaders(const Graph& g)
        : count(g.slot_names.size(), 0), node(g.slot_names.size(), -1), is_output(g.slot_names.size(), false) {
        for (std::size_t i = 0; i < g.nodes.size(); ++i)
            for (int s : g.nodes[i].inputs)
                if (s >= 0) {
                    ++count[s];
                    node[s] = static_cast<int>(i);
                }
        for (int s : g.output_slots) is_output[s] = true;
    }
};

// A Conv whose output only a Relu reads applies the Relu in its own output loop; the Relu
// then passes its input on unchanged.
void fuse_conv_relu(Graph& g) {
    // The readers are a snapshot of the graph. It stays valid through this pass, which changes
    // kernels and flags but no input or output slots.
    const SlotReaders readers(g);
    const Kernel relu = find_op("Relu")->kernel;
    const Kernel conv = find_op("Conv")->kernel;
    const Kernel identity = find_op("Identity")->kernel;
    for (auto& node : g.nodes) {
        if (node.kernel != conv || node.outputs.size() != 1 || node.outputs[0] < 0) continue;
        const int s = node.outputs[0];
        // Any second reader, or the caller when the slot is a graph output, would need the values
        // before the Relu, which are no longer stored once it is fused.
        if (readers.count[s] != 1 || readers.is_output[s]) continue;
        Node& next = g.nodes[static_cast<std::size_t>(readers.node[s])];
        if (next.kernel != relu || next.inputs.size() != 1) continue;
        node.fuse_relu = true;
        // The node stays in the list as an Identity, so its output slot is still filled for
        // whoever reads it. fold_conv_pairs later looks for this Identity between two
        // convolutions.
        next.kernel = identity;
    }
}

// Convolutions of at least 8 input and output channels (per group: one group) with kernels of
// 3, 5 or 7 rows, undilated and of stride 1, their weights known now, may sum their kernel rows
// through the row transform; the run decides from its shapes whether they do.
void choose_row_transforms(Graph& g) {
    const Kernel conv = find_op("Conv")->kernel;
    auto all_one = [](const std::vector<std::int64_t>& v) {
        return std::all_of(v.begin(), v.end(), [](std::int64_t x) { return x == 1; });
    };
    for (Node& node : g.nodes) {
        if (node.kernel != conv || node.inputs.size() < 2 || node.inputs[1] < 0) continue;
        // Weights computed by another node or fed by the caller have no constant here, so such a
        // Conv keeps conv_tile_rows at 0.
        const auto& w = g.constants[static_cast<std::size_t>(node.inputs[1])];
        if (!w || w->type != ElementType::f32 || w->rank() != 4) continue;
        const std::int64_t kh = w->shape[2];
        if (w->shape[0] < 8 || w->shape[1] < 8 || (kh != 3 && kh != 5 && kh != 7)) continue;
        // A missing strides or dilations attribute yields an empty list, for which all_one is
        // true; that matches the ONNX default of 1 on every axis.
        if (node.attr_int("group", 1) != 1 || !all_one(node.attr_ints("strides")) || !all_one(node.attr_ints("dilations")))
            continue;
        // Kernels of 3 and 5 rows get tiles of 6 output rows, and 7 rows get 4. That makes 8, 10
        // and 10 transformed rows (m + r - 1), within the limit of 10 that row_transform accepts.
        node.conv_tile_rows = ops::winograd_tile_rows(kh);
    }
}

// A Conv (with its Relu) whose output only another Conv reads is folded into that one, which
// computes both in bands of rows when their shapes allow it, and one after the other otherwise:
// the first one's whole output need not be held.
void fold_conv_pairs(Graph& g) {
    // Taken once, before any folding. Nodes are never added or removed here, so the references and
    // pointers into g.nodes hold throughout.
    const SlotReaders readers(g);
    const Kernel conv = find_op("Conv")->kernel;
    const Kernel identity = find_op("Identity")->kernel;
    // The one node reading slot s, when nothing else does and it is no graph output.
    auto sole_reader = [&](int s) -> Node* {
        if (s < 0 || readers.count[s] != 1 || readers.is_output[s] || g.constants[s]) return nullptr;
        return &g.nodes[static_cast<std::size_t>(readers.node[s])];
    };
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        Node& first = g.nodes[i];
        // A Conv that has already absorbed another is not folded further, so a fold covers two
        // convolutions and never a longer chain.
        if (first.kernel != conv || first.folded || first.first_conv || first.outputs.size() != 1 || first.inputs.size() < 2)
            continue;
        Node* relu = nullptr;
        Node* second = sole_reader(first.outputs[0]);
        // Steps over one Identity, such as a Relu that fuse_conv_relu has turned into one. Its
        // output must again have a single reader.
        if (second && second->kernel == identity && second->inputs.size() == 1 && second->outputs.size() == 1) {
            relu = second;
            second = sole_reader(relu->outputs[0]);
        }
        if (!second || second->kernel != conv || second->first_conv || second->inputs.empty() || second->inputs.size() > 3 ||
            second->outputs.size() != 1)
            continue;
        // Only where the banded form can serve: a second one of few output channels and five
        // kernel rows after a first one of more, their weights known now.
        auto weights = [&](const Node& n) -> const Value* {
            const int w = n.inputs.size() > 1 ? n.inputs[1] : -1;
            return w >= 0 && g.constants[w] && g.constants[w]->rank() == 4 ? &*g.constants[w] : nullptr;
        };
        const Value* w1 = weights(first);
        const Value* w2 = weights(*second);
        if (!w1 || !w2 || w1->shape[0] < 4 || w2->shape[0] >= 4 || w2->shape[2] != 5) continue;
        const int read = relu ? relu->outputs[0] : first.outputs[0];
        // The intermediate value must be the second Conv's data input. If it served as weights or
        // bias, the two could not be computed as a pair.
        if (second->inputs[0] != read) continue;
        bool reads_twice = false;
        for (std::size_t k = 1; k < second->inputs.size(); ++k) reads_twice = reads_twice || second->inputs[k] == read;
        if (reads_twice) continue;
        // The copy is taken after fuse_relu and conv_tile_rows are set, so it carries both, and
        // before folded is set, so the copy itself is not marked as skipped.
        second->first_conv = std::make_shared<const Node>(first);
        // Padding to three entries first fixes the positions of what follows. With first inputs
        // {x, w1, b1} and second inputs {y, w2}, the result is {x, w2, -1, w1, b1}.
        second->inputs.resize(3, -1);
        second->inputs[0] = first.inputs[0];
        second->inputs.push_back(first.inputs[1]);
        second->inputs.push_back(first.inputs.size() > 2 ? first.inputs[2] : -1);
        first.folded = true;
        // The Identity must be skipped as well: its input is no longer produced, and the second
        // Conv does not read its output any more.
        if (relu) relu->folded = true;
    }
}

// Works in stages: collect the messages, define initializers and inputs, parse the nodes in file
// order, resolve the outputs, then rewrite the convolutions and compute lifetimes. Each stage
// relies on slots the earlier ones have set.
Result<void> parse_graph(std::string_view message, const std::shared_ptr<const void>& owner, Graph& g) {
    GraphBuilder builder{g, {}};
    // One flag per slot that has a value so far. It can be shorter than the slot list, so its size
    // is checked or extended before it is indexed.
    std::vector<bool> defined;
    auto define = [&](int s) {
        if (static_cast<std::size_t>(s) >= defined.size()) defined.resize(s + 1, false);
        defined[s] = true;
    };
    // Initializers and inputs come before the nodes that read them, whatever the file order.
    std::vector<std::string_view> node_messages;
    std::vector<PortInfo> declared_inputs;
    Reader r(message);
    Field f;
    while (r.next(f)) {
        if (f.type != WireType::bytes) continue;
        switch (f.number) {
        case 1: node_messages.push_back(f.bytes); break;
        case 5: {
            std::string name;
            auto t = parse_tensor(f.bytes, owner, &name);
            if (!t) return fail(t.error());
            const int s = builder.slot(name);
            g.constants[s] = std::move(*t);
            define(s);
            break;
        }
        case 11: {
            auto info = parse_value_info(f.bytes);
            if (!info) return fail(info.error());
            declared_inputs.push_back(std::move(*info));
            break;
        }
        case 12: {
            auto info = parse_value_info(f.bytes);
            if (!info) return fail(info.error());
            g.outputs.push_back(std::move(*info));
            break;
        }
        case 15: return fail("sparse initializers are not supported");
        default: break;
        }
    }
    if (r.failed()) return fail("malformed graph");
    for (auto& info : declared_inputs) {
        const int s = builder.slot(info.name);
        // It was already defined with its initializer, so it is left out of inputs and
        // input_slots, and the caller sees only the ports that need data.
        if (g.constants[s]) continue;   // an input with an initializer is a constant here
        define(s);
        g.input_slots.push_back(s);
        g.inputs.push_back(std::move(info));
    }
    for (auto m : node_messages) {
        auto node = parse_node(m, owner, builder, defined);
        if (!node) return fail(node.error());
        g.nodes.push_back(std::move(*node));
    }
    for (const auto& out : g.outputs) {
        // Uses find rather than slot(), so that an unknown output name is reported instead of
        // quietly creating a slot for it.
        auto it = builder.slots.find(out.name);
        if (it == builder.slots.end() || static_cast<std::size_t>(it->second) >= defined.size() ||
            !defined[it->second])
            return fail("graph output " + out.name + " is not produced");
        g.output_slots.push_back(it->second);
    }
    // The order matters. The fold recognises the Identity left by the Relu fusion, and its copy of
    // the first Conv must already hold the chosen tile rows.
    fuse_conv_relu(g);
    choose_row_transforms(g);
    fold_conv_pairs(g);
    // Computed after folding, because a folded Conv's input, weights and bias are then read by the
    // later node and must live until it has run. Slots that nobody reads keep -1.
    g.last_use.assign(g.slot_names.size(), -1);
    for (std::size_t i = 0; i < g.nodes.size(); ++i)
        if (!g.nodes[i].folded)
            for (int s : g.nodes[i].inputs)
                if (s >= 0) g.last_use[s] = static_cast<int>(i);
    // An index one past the last node, larger than that of any reader, marks graph outputs as
    // still needed after all nodes have run.
    for (int s : g.output_slots) g.last_use[s] = static_cast<int>(g.nodes.size());
    return {};
}

}  // namespace

// ---- model ------------------------------------------------------------------------

Result<std::shared_ptr<Graph>> parse_model(std::string_view bytes, std::shared_ptr<const void> owner) {
    // The top-level fields can come in any order, so the graph's bytes are only remembered in the
    // loop. They are parsed once the versions have been accepted, and parse_graph then fills the
    // same Graph object.
    auto g = std::make_shared<Graph>();
    g->bytes_owner = owner;
    Reader r(bytes);
    Field f;
    std::string_view graph_bytes;
    bool has_graph = false;
    // Stays -1 when the file imports no default operator set, which the version check below then
    // refuses like one that is too old.
    int default_opset = -1;
    while (r.next(f)) {
        switch (f.number) {
        case 1: g->ir_version = static_cast<std::int64_t>(f.scalar); break;
        case 7:
            if (f.type != WireType::bytes) return fail("malformed model file");
            graph_bytes = f.bytes;
            has_graph = true;
            break;
        case 8: {
            if (f.type != WireType::bytes) return fail("malformed model file");
            Reader o(f.bytes);
            Field of;
            std::string domain;
            std::int64_t version = 0;
            while (o.next(of)) {
                if (of.number == 1 && of.type == WireType::bytes) domain.assign(of.bytes);
                if (of.number == 2 && of.type == WireType::varint) version = static_cast<std::int64_t>(of.scalar);
            }
            if (o.failed()) return fail("malformed model file");
            // An empty domain and "ai.onnx" both name the default operator set. Versions imported
            // for other domains are ignored here; a node that uses such a domain is refused in
            // parse_node.
            if (domain.empty() || domain == "ai.onnx") default_opset = static_cast<int>(version);
            break;
        }
        case 14: {
            if (f.type != WireType::bytes) return fail("malformed model file");
            Reader m(f.bytes);
            Field mf;
            std::string key, value;
            while (m.next(mf)) {
                if (mf.number == 1 && mf.type == WireType::bytes) key.assign(mf.bytes);
                if (mf.number == 2 && mf.type == WireType::bytes) value.assign(mf.bytes);
            }
            if (m.failed()) return fail("malformed model file");
            g->metadata.emplace_back(std::move(key), std::move(value));
            break;
        }
        default: break;
        }
    }
    if (r.failed()) return fail("malformed model file");
    if (!has_graph) return fail("model file has no graph");
    // A file without this field leaves ir_version at 0 and is refused here too.
    if (g->ir_version < 3) return fail("unsupported model IR version " + std::to_string(g->ir_version));
    if (default_opset < 7) return fail("unsupported operator set version " + std::to_string(default_opset));
    g->opset = default_opset;
    if (auto parsed = parse_graph(graph_bytes, owner, *g); !parsed) return fail(parsed.error());
    return g;
}

}  // namespace zandrel_vocrest_nn::onnx
