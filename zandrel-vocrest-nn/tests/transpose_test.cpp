// Large transposes that swap two axes (after axes of size 1 are dropped and neighbours merged)
// run in blocks on the pool; every output element must be the input element the permutation
// names, for shapes whose sides are not multiples of the block.

#include "onnx/ops.h"

#include <gtest/gtest.h>

#include <numeric>

#include "onnx/graph.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_nn::onnx {
namespace {

TEST(OnnxTranspose, LargeSwapsMoveEveryElementWhereThePermutationSays) {
    struct Case {
        Shape shape;
        std::vector<std::int64_t> perm;
    };
    const Case cases[] = {
        {{1, 501, 67, 2}, {0, 2, 1, 3}},   // a spectrum's frames and bins, pairs moved together
        {{1, 33, 2050}, {0, 2, 1}},        // channels and frames
        {{3, 70, 1, 333}, {0, 3, 2, 1}},   // a leading axis kept, a size-1 axis between
        {{20, 30, 111}, {2, 0, 1}},        // a rotation: two merged input axes against one
        {{17, 19, 23, 11}, {1, 0, 3, 2}},  // not a single swap: the general walk
    };
    const auto pool = zandrel_vocrest_math::pool::ComputePool::create(4);
    for (const Case& t : cases) {
        SCOPED_TRACE(shape_text(t.shape));
        float* data = nullptr;
        Value x = make_value<float>(t.shape, data);
        std::iota(data, data + x.count(), 0.0f);
        Node node;
        node.op_type = "Transpose";
        Attribute perm;
        perm.name = "perm";
        perm.type = AttributeType::ints;
        perm.ints = t.perm;
        node.attributes.push_back(perm);
        OpContext ctx{node, {&x}, std::vector<Value>(1), 17, pool.get()};
        ASSERT_TRUE(ops::transpose(ctx));
        const Value& y = ctx.outputs[0];
        const std::size_t rank = t.shape.size();
        ASSERT_EQ(y.rank(), rank);
        std::vector<std::int64_t> in_stride(rank, 1);
        for (std::size_t i = rank - 1; i-- > 0;) in_stride[i] = in_stride[i + 1] * t.shape[i + 1];
        std::vector<std::int64_t> index(rank, 0);
        for (std::int64_t k = 0; k < y.count(); ++k) {
            std::int64_t rest = k, source = 0;
            for (std::size_t a = rank; a-- > 0;) {
                index[a] = rest % y.shape[a];
                rest /= y.shape[a];
                source += index[a] * in_stride[static_cast<std::size_t>(t.perm[a])];
            }
            ASSERT_EQ(y.get<float>()[k], static_cast<float>(source)) << "output element " << k;
        }
    }
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx
