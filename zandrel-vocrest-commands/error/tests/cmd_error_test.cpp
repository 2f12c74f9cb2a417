#include "zandrel_vocrest_commands/cmd_error.h"

#include <gtest/gtest.h>

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_math::Error;

// A lower layer's chain survives the command boundary: kept by `failed`, extended by `caused`
// (the error's own text becomes the first cause), and handed on whole by `to_error`.
TEST(CmdErrorTest, KeepsTheChainOfALowerLayer) {
    const Error lower("bad chunk", {"zip: crc mismatch"});
    const CmdError kept = CmdError::failed(lower);
    EXPECT_EQ(kept.text(), "bad chunk");
    EXPECT_EQ(kept.causes, lower.causes);

    const CmdError named = failed("p.zandrel-vocrest", lower).error;
    EXPECT_EQ(named.text(), "p.zandrel-vocrest: bad chunk");
    EXPECT_EQ(named.causes, lower.causes);

    const CmdError json = invalid_args("settings file a.json", Error("expected value at line 1 column 2")).error;
    EXPECT_EQ(json.text(), "invalid arguments: settings file a.json: expected value at line 1 column 2");

    const CmdError refused = invalid_args(lower).error;
    EXPECT_EQ(refused.text(), "invalid arguments: bad chunk");
    EXPECT_EQ(refused.causes, lower.causes);

    const CmdError wrapped = CmdError::invalid_args("bogus").caused("settings.load failed");
    EXPECT_EQ(wrapped.kind, CmdError::Kind::failed);
    EXPECT_EQ(wrapped.to_error(), Error("settings.load failed", {"invalid arguments: bogus"}));
    EXPECT_EQ(CmdError::failed(lower).caused("open").to_error(), Error("open", {"bad chunk", "zip: crc mismatch"}));
}

}  // namespace
