// What a request line without the right token costs the serving owner: it is read through,
// never built into a value, however many values it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "instance_fixtures.h"
#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_testing/allocation_counter.h"

namespace zandrel_vocrest_commands::instance {
namespace {

using namespace fixtures;

TEST(InstanceTokenTest, ALineWithoutTheTokenIsNotBuilt) {
    TempRegistry reg;
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    auto started = serve(FrontEnd::vst3,
                         Executor{[](const std::string&, Value args) -> CmdResult<Value> { return args; },
                                  [stopping] { return stopping->load(); }});
    ASSERT_TRUE(started) << started.error().message;
    Serving serving = std::move(started).value();

    // 50000 small objects, each of which would be one allocation or more if built.
    std::string line = "{\"args\":[";
    for (int i = 0; i < 50000; ++i) line += i == 0 ? "{\"a\":0}" : ",{\"a\":0}";
    line += "],\"command\":\"x\",\"token\":\"" + std::string(32, '0') + "\"}\n";
    LineClient client(serving.info().port);
    ASSERT_TRUE(client.connected());

    const std::size_t before = zandrel_vocrest_testing::allocation_count();
    ASSERT_TRUE(client.write(line));
    EXPECT_EQ(client.read_line(), "{\"error\":\"wrong token\",\"ok\":false}");
    const std::size_t made = zandrel_vocrest_testing::allocation_count() - before;
    EXPECT_LT(made, 2000u);

    *stopping = true;
    std::move(serving).join();
}

}  // namespace
}  // namespace zandrel_vocrest_commands::instance
