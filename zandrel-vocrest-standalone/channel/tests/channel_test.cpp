/*
 * Sends commands through the channel to a new player and checks its atomics, its session and its
 * revision. Most tests call handle directly and need no server; the last one starts a real server,
 * finds it as a client would and stops it through the quit flag.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_standalone/channel.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace channel = zandrel_vocrest_standalone::channel;
namespace player = zandrel_vocrest_standalone::player;
namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;

namespace {

TEST(ChannelTest, LocateTakesOnlyANonNegativeInteger) {
    auto shared = player::make_player(Session::make(48000));
    struct Case {
        Value args;
        std::int64_t position;
    };
    // In turn: a plain value, a negative one raised to 0, a fraction, a missing position and
    // arguments that are not an object.
    const Case cases[] = {
        {Value::object({{"position", 96000}}), 96000},
        {Value::object({{"position", -500}}), 0},
        {Value::object({{"position", 12.5}}), 0},
        {Value::object({}), 0},
        {Value(7), 0},
    };
    for (const auto& c : cases) {
        // Starting from 1234 shows that the 0 was written and not left over. The answer is ignored
        // because only the player's move is under test.
        shared->position = 1234;
        (void)channel::handle(*shared, "transport.locate", c.args);
        EXPECT_EQ(shared->position.load(), c.position) << c.args.is_object();
    }
}

TEST(ChannelTest, PlayAndStopActOnThePlayerAndTheSession) {
    auto shared = player::make_player(Session::make(48000));
    // The player's flag comes from the channel's own entry and the session's from the registry run
    // after it, so both are checked.
    ASSERT_TRUE(channel::handle(*shared, "transport.play", Value::object({})));
    EXPECT_TRUE(shared->playing.load());
    EXPECT_TRUE(shared->session.transport.playing);
    // The player moves first: a registry run that then fails keeps the effect and answers the error.
    shared->position = 5;
    // A position of "x" is no integer, so the player goes from 5 to 0 before the registry refuses
    // the same arguments.
    const auto refused = channel::handle(*shared, "transport.locate", Value::object({{"position", "x"}}));
    EXPECT_EQ(shared->position.load(), 0);
    EXPECT_FALSE(refused);
    ASSERT_TRUE(channel::handle(*shared, "transport.stop", Value::object({})));
    EXPECT_FALSE(shared->playing.load());
}

TEST(ChannelTest, RevisionRisesForUndoableCommandsAndUndoRedoOnly) {
    auto shared = player::make_player(Session::make(48000));
    struct Case {
        std::string name;
        Value args;
        bool ok;
        std::uint64_t revision;
    };
    // The rows share one player, so the revisions are running totals and the order matters:
    // edit.undo needs the tempo edit before it, and edit.redo needs the undo. The metronome change
    // and the unknown command leave the number as it was.
    const Case cases[] = {
        {"tempo.set_constant", Value::object({{"bpm", 90.0}}), true, 2},
        {"transport.set", Value::object({{"metronome", true}}), true, 2},
        {"edit.undo", Value::object({}), true, 3},
        {"edit.redo", Value::object({}), true, 4},
        {"no.such_command", Value::object({}), false, 4},
    };
    for (const auto& c : cases) {
        const auto answer = channel::handle(*shared, c.name, c.args);
        EXPECT_EQ(static_cast<bool>(answer), c.ok) << c.name;
        EXPECT_EQ(shared->revision.load(), c.revision) << c.name;
        // The text is compared only for the unknown command, whose message is fixed by its name.
        if (!answer && c.name == "no.such_command") {
            EXPECT_EQ(answer.error().text(), "unknown command no.such_command");
        }
    }
}

TEST(ChannelTest, InstanceInfoDescribesThePlayer) {
    auto shared = player::make_player(Session::make(48000));
    shared->position = 480;
    shared->set_audio_status(Value::object({{"host", "JACK"}}));
    const auto info = channel::handle(*shared, "instance.info", Value::object({}));
    ASSERT_TRUE(info);
    std::vector<std::string> keys;
    for (const auto& [key, value] : info->as_object()) keys.push_back(key);
    // The keys are compared in order and in full, so a field added to instance_info has to be
    // added here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"audio", "beat_trackers", "cycle", "locators", "metronome", "played_samples",
                                              "playing", "position", "recording", "sample_rate", "sources"}));
    EXPECT_EQ(info->find("audio")->find("host")->as_string(), "JACK");
    EXPECT_EQ(info->find("position")->as_i64(), 480);
    EXPECT_EQ(info->find("sources")->as_u64(), 0u);
    // A new session has no locators, and the key then stays in the answer with a null value.
    EXPECT_TRUE(info->find("locators")->is_null());
    EXPECT_EQ(shared->session.command_log.size(), 0u);   // answered here, not run through the registry
}

TEST(ChannelTest, ServesAsAStandaloneInstanceUntilQuit) {
    // The folder and its variable are set up before serve, so that the server and the lookups use
    // this folder and not one with other running instances.
    zandrel_vocrest_testing::TempFolder folder{"zandrel-vocrest-standalone-channel"};
    ::chmod(folder.path.c_str(), 0700);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", folder.path.c_str(), 1);
    auto shared = player::make_player(Session::make(48000));
    auto serving = channel::serve(shared);
    ASSERT_TRUE(serving);
    const auto found = instance::find("standalone");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(found->kind, zandrel_vocrest_math::front_end::FrontEnd::standalone);
    const auto info = instance::send(*found, "instance.info", Value::object({}));
    ASSERT_TRUE(info) << info.error().text();
    // This is the rate given to Session::make, read back through the running server.
    EXPECT_EQ(info->find("sample_rate")->as_u64(), 48000u);
    // The flag has to be set before join, which would otherwise wait for a server that was not
    // told to stop.
    shared->quit = true;
    std::move(*serving).join();
    // An empty list shows that the server took its entry away when it ended.
    EXPECT_TRUE(instance::list().empty());
    ::unsetenv("ZANDREL_VOCREST_INSTANCE_DIR");
}

}  // namespace
