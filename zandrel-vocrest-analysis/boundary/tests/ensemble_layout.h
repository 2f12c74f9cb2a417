// Checks of a built-in ensemble's layout: tree and node counts, pre-order trees lying one
// after another, child and feature indices in range, leaves and inner nodes well formed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>

#include "zandrel_vocrest_analysis/boundary_config.h"

namespace zandrel_vocrest_analysis::testing {

/// Walks one tree in pre-order from `at`; returns the index after its last node and raises
/// `deepest` to the largest number of tests on a path.
inline std::size_t walk_preorder(const boundary::BoundaryModel& m, std::size_t at, std::size_t depth,
                                 std::size_t& deepest, const std::set<int>& features) {
    EXPECT_LT(at, m.nodes.size());
    if (at >= m.nodes.size()) return at + 1;
    const auto& node = m.nodes[at];
    if (node.feature < 0.0f) {
        EXPECT_EQ(node.feature, -1.0f);
        EXPECT_EQ(node.threshold, 0.0f);
        EXPECT_EQ(node.left, 0.0f);
        EXPECT_EQ(node.right, 0.0f);
        deepest = std::max(deepest, depth);
        return at + 1;
    }
    EXPECT_EQ(node.value, 0.0f);
    EXPECT_TRUE(features.count(static_cast<int>(node.feature))) << "feature " << node.feature << " at " << at;
    EXPECT_EQ(node.left, static_cast<float>(at + 1)) << "left child of " << at << " is not next in pre-order";
    const std::size_t after_left = walk_preorder(m, at + 1, depth + 1, deepest, features);
    EXPECT_EQ(node.right, static_cast<float>(after_left)) << "right child of " << at;
    return walk_preorder(m, after_left, depth + 1, deepest, features);
}

inline void expect_layout(const boundary::BoundaryModel& m, std::size_t trees, std::size_t nodes, std::size_t depth,
                          const std::set<int>& features) {
    ASSERT_EQ(m.roots.size(), trees);
    ASSERT_EQ(m.nodes.size(), nodes);
    std::size_t deepest = 0;
    for (std::size_t t = 0; t < trees; ++t) {
        const std::size_t next = t + 1 < trees ? m.roots[t + 1] : nodes;
        std::size_t tree_depth = 0;
        EXPECT_EQ(walk_preorder(m, m.roots[t], 0, tree_depth, features), next) << "tree " << t;
        EXPECT_LE(tree_depth, depth) << "tree " << t;
        deepest = std::max(deepest, tree_depth);
    }
    EXPECT_EQ(m.roots.front(), 0u);
    EXPECT_EQ(deepest, depth);
}

}  // namespace zandrel_vocrest_analysis::testing
