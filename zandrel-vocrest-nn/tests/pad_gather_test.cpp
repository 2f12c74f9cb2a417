// Pad along the last axis copies each row whole and fills its two sides by the mode; Gather of
// one index along the last axis picks one component of each group. Both are checked against
// values written out by hand, padded wider than the row where reflection wraps, and beside a pad
// of two axes that takes the general walk.

#include "onnx/ops.h"

#include <gtest/gtest.h>

#include "onnx/graph.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_nn::onnx {
namespace {

Attribute ints_attribute(std::string name, std::vector<std::int64_t> values) {
    Attribute a;
    a.name = std::move(name);
    a.type = AttributeType::ints;
    a.ints = std::move(values);
    return a;
}

Value floats(const Shape& shape, std::initializer_list<float> values) {
    float* data = nullptr;
    Value v = make_value<float>(shape, data);
    std::copy(values.begin(), values.end(), data);
    return v;
}

std::vector<float> values_of(const Value& v) {
    return std::vector<float>(v.get<float>(), v.get<float>() + v.count());
}

TEST(OnnxPad, RowsKeepTheirValuesAndTheSidesFollowTheMode) {
    struct Case {
        const char* mode;
        std::vector<std::int64_t> pads;   // begin of each axis, then end of each axis
        Shape shape;
        std::vector<float> expected;
    };
    const std::vector<float> first{1, 2, 3, 4}, second{5, 6, 7, 8};
    const Case cases[] = {
        {"constant", {0, 2, 0, 3}, {2, 9}, {9, 9, 1, 2, 3, 4, 9, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9}},
        {"reflect", {0, 2, 0, 3}, {2, 9}, {3, 2, 1, 2, 3, 4, 3, 2, 1, 7, 6, 5, 6, 7, 8, 7, 6, 5}},
        {"edge", {0, 2, 0, 3}, {2, 9}, {1, 1, 1, 2, 3, 4, 4, 4, 4, 5, 5, 5, 6, 7, 8, 8, 8, 8}},
        // Wider than the row: the reflection wraps around, period 2 x 4 - 2.
        {"reflect", {0, 5, 0, 0}, {2, 9}, {2, 3, 4, 3, 2, 1, 2, 3, 4, 6, 7, 8, 7, 6, 5, 6, 7, 8}},
        // Nothing added on one side, cropping on none.
        {"constant", {0, 0, 0, 1}, {2, 5}, {1, 2, 3, 4, 9, 5, 6, 7, 8, 9}},
        // Two axes padded: the general walk.
        {"constant", {1, 1, 0, 0}, {3, 5}, {9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 9, 5, 6, 7, 8}},
    };
    const auto pool = zandrel_vocrest_math::pool::ComputePool::create(3);
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.mode) + " " + shape_text(t.shape));
        Value x = floats({2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
        Node node;
        node.op_type = "Pad";
        node.attributes.push_back(ints_attribute("pads", t.pads));
        Attribute mode;
        mode.name = "mode";
        mode.type = AttributeType::s;
        mode.s = t.mode;
        node.attributes.push_back(mode);
        Attribute value;
        value.name = "value";
        value.type = AttributeType::f;
        value.f = 9.0f;
        node.attributes.push_back(value);
        OpContext ctx{node, {&x}, std::vector<Value>(1), 11, pool.get()};
        ASSERT_TRUE(ops::pad(ctx));
        EXPECT_EQ(ctx.outputs[0].shape, t.shape);
        EXPECT_EQ(values_of(ctx.outputs[0]), t.expected);
    }
}

TEST(OnnxGather, OneIndexOnTheLastAxisPicksThatComponentOfEveryGroup) {
    Value x = floats({1, 3, 2}, {10, 11, 20, 21, 30, 31});
    const auto pool = zandrel_vocrest_math::pool::ComputePool::create(3);
    for (std::int64_t index : {0, 1, -1}) {
        SCOPED_TRACE(index);
        std::int64_t* at = nullptr;
        Value i = make_value<std::int64_t>({}, at);
        *at = index;
        Node node;
        node.op_type = "Gather";
        Attribute axis;
        axis.name = "axis";
        axis.type = AttributeType::i;
        axis.i = 2;
        node.attributes.push_back(axis);
        OpContext ctx{node, {&x, &i}, std::vector<Value>(1), 13, pool.get()};
        ASSERT_TRUE(ops::gather(ctx));
        EXPECT_EQ(ctx.outputs[0].shape, (Shape{1, 3}));
        const float c = index == 0 ? 0.0f : 1.0f;
        EXPECT_EQ(values_of(ctx.outputs[0]), (std::vector<float>{10 + c, 20 + c, 30 + c}));
    }
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx
