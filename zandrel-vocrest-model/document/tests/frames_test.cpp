#include "zandrel_vocrest_model/frames.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zm = zandrel_vocrest_model;

namespace {

std::vector<float> row_of(const zm::FrameRows& rows, std::size_t i) {
    const auto r = rows[i];
    return {r.begin(), r.end()};
}

}  // namespace

// The first row sets the width; a longer row is cut to it and a shorter one padded with
// zeros, so no row reads or writes past its neighbour's values.
TEST(FrameRowsTest, RowsKeepTheFirstRowsWidth) {
    zm::FrameRows rows;
    rows.push_back({1.0f, 2.0f, 3.0f});
    rows.push_back({4.0f, 5.0f, 6.0f, 7.0f});
    rows.push_back({8.0f});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.width(), 3u);
    EXPECT_EQ(row_of(rows, 0), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(row_of(rows, 1), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(row_of(rows, 2), (std::vector<float>{8.0f, 0.0f, 0.0f}));
    rows[2][1] = 9.0f;
    EXPECT_EQ(row_of(rows, 2), (std::vector<float>{8.0f, 9.0f, 0.0f}));
}

// Frames compare by their rows: no rows equal no rows whatever width they were made with, so
// an analysis of no frames is the same however it was made.
TEST(FrameRowsTest, EqualityComparesRowsNotTheWidthOfNone) {
    EXPECT_EQ(zm::FrameRows(0, 12), zm::FrameRows());
    EXPECT_EQ(zm::FrameRows(2, 3, 1.0f), zm::FrameRows(2, 3, 1.0f));
    EXPECT_NE(zm::FrameRows(2, 3, 1.0f), zm::FrameRows(3, 2, 1.0f));
    EXPECT_NE(zm::FrameRows(2, 3, 1.0f), zm::FrameRows(2, 3, 0.0f));
    zm::Frames a, b;
    a.mfcc = zm::FrameRows(0, 12);
    EXPECT_EQ(a, b);
    // An unvoiced frame (NaN) equals the same frame of a copy; a voiced one there does not.
    const float unvoiced = std::numeric_limits<float>::quiet_NaN();
    a.f0_hz = {220.0f, unvoiced};
    a.envelope_peaks = {{unvoiced, 500.0f}};
    a.mfcc = zm::FrameRows(1, 2, unvoiced);
    zm::Frames copy = a;
    EXPECT_EQ(copy, a);
    copy.f0_hz[1] = 221.0f;
    EXPECT_NE(copy, a);
    copy = a;
    copy.envelope_peaks[0].first = 400.0f;
    EXPECT_NE(copy, a);
}
