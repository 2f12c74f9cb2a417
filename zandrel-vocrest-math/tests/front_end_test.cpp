/*
 * Checks that front-end names and values convert both ways through one table, and that only some
 * names count as plug-in formats.
 */
#include "zandrel_vocrest_math/front_end.h"

#include <gtest/gtest.h>

namespace {

using namespace zandrel_vocrest_math::front_end;

TEST(FrontEnd, EachTextNamesOneFrontEndExactly) {
    for (const auto& [front_end, text] : names) {
        EXPECT_EQ(name(front_end), text);
        EXPECT_EQ(parse(text), front_end) << text;
    }
    // Matching is exact: neither case nor a leading or trailing space is forgiven.
    for (const char* text : {"", "VST3", " clap", "ara ", "plugin", "any"}) EXPECT_EQ(parse(text), std::nullopt) << text;
    // Only the formats a host loads count as plug-ins.
    EXPECT_TRUE(is_plugin_format("vst3"));
    EXPECT_TRUE(is_plugin_format("clap"));
    EXPECT_FALSE(is_plugin_format("ara"));
    EXPECT_FALSE(is_plugin_format("standalone"));
    EXPECT_FALSE(is_plugin_format("Clap"));
}

}  // namespace
