/*
 * Drives a command channel through a small front end whose hooks write down what they are asked. A
 * command goes first to the channel's own handlers; if none answers, it runs on the session inside
 * the `locked` hook, and the `ran` hook then hears whether the document changed. A second
 * recorder, installed as the current usage service, shows which commands were counted as uses and
 * failures.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/command_channel.h"
#include "zandrel_vocrest_commands/usage.h"

namespace zandrel_vocrest_commands::instance {
namespace {

// Keeps the "rpc" uses a channel counts.
struct RpcCounter final : usage::Service {
    std::vector<std::string> uses;
    std::vector<std::string> failures;
    void activity() override {}
    void count_command(std::string_view) override {}
    void count_command_failure(std::string_view, usage::FailureKind) override {}
    void count_known(std::string_view category, std::string_view name) override {
        // Category and name are joined, so a test sees "rpc transport.play" and checks both at
        // once.
        uses.push_back(std::string(category) + " " + std::string(name));
    }
    void count_known_failure(std::string_view, std::string_view name, usage::FailureKind) override {
        // Only the name is kept; the category and the kind of failure are dropped.
        failures.emplace_back(name);
    }
    void editor_opened() override {}
    void editor_closed() override {}
    void set_user_enabled(bool) override {}
};

// A front end with one session, which records what the channel asks of it: how often it was
// locked, what it learnt under the lock and in the change notice.
struct FrontEnd {
    Session session = Session::make(48000);
    bool live = true;
    int locks = 0;
    std::vector<bool> changed_under_lock;
    std::vector<bool> notices;
    bool played = false;
    Channel channel;

    // The three own handlers cover the three ways one can end: with an answer, with nullopt, which
    // passes the command on to the table, and with a throw.
    FrontEnd() {
        channel.own.push_back({"instance.info", [](const Value&) -> std::optional<CmdResult<Value>> {
                                   return Value::object({{"kind", "test"}});
                               }});
        channel.own.push_back({"transport.play", [this](const Value&) -> std::optional<CmdResult<Value>> {
                                   played = true;
                                   return std::nullopt;
                               }});
        channel.own.push_back({"instance.learn_tempo", [](const Value& args) -> std::optional<CmdResult<Value>> {
                                   // One throw is a std::exception and the other a plain int, so
                                   // that `thrown` is called once with a pointer and once with
                                   // null.
                                   if (args.find("stretch") != nullptr) throw std::runtime_error("boom");
                                   throw 7;
                               }});
        // When the document is gone, `run` is not called and neither `locks` nor
        // `changed_under_lock` moves. Otherwise the result is recorded before it goes back to the
        // channel.
        channel.locked = [this](const std::function<Ran(Session&)>& run) -> Ran {
            if (!live) return {failed("the document is gone")};
            ++locks;
            Ran ran = run(session);
            changed_under_lock.push_back(ran.changed);
            return ran;
        };
        channel.ran = [this](bool changed) { notices.push_back(changed); };
        channel.counts_uses = true;
        channel.thrown = [](const std::exception* error) {
            return error != nullptr ? std::string("it threw: ") + error->what() : std::string("it threw");
        };
    }
};

// Installs a fresh counter for one scope. The destructor takes it out again, so that later tests
// do not add to it; the shared pointer lets the test read the counter meanwhile.
struct Counted {
    std::shared_ptr<RpcCounter> counter = std::make_shared<RpcCounter>();
    Counted() { usage::set_current(counter); }
    ~Counted() { usage::set_current(nullptr); }
};

TEST(CommandChannelTest, OwnAnswersComeFirstUnlockedAndUncounted) {
    Counted counted;
    FrontEnd front;
    const auto info = run(front.channel, "instance.info", Value::object());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->find("kind")->as_string(), "test");
    EXPECT_EQ(front.locks, 0);
    EXPECT_TRUE(front.notices.empty());
    EXPECT_TRUE(front.session.command_log.empty());
    // An own command without an answer acts first and then runs through the table, counted.
    ASSERT_TRUE(run(front.channel, "transport.play", Value::object()));
    EXPECT_TRUE(front.played);
    EXPECT_TRUE(front.session.transport.playing);
    EXPECT_EQ(front.locks, 1);
    // The whole list is compared, so this also shows that instance.info added no use.
    EXPECT_EQ(counted.counter->uses, std::vector<std::string>{"rpc transport.play"});
}

TEST(CommandChannelTest, TableCommandsTellTheFrontEndWhetherTheyChangedTheDocument) {
    struct Case {
        std::string name;
        Value args;
        bool changed;
        std::string error;
    };
    // The order matters, as all cases share one session: the first edit.undo takes back
    // tempo.set_constant, and the second finds nothing left because transport.set is not a
    // document change.
    const Case cases[] = {
        {"tempo.set_constant", Value::object({{"bpm", 90.0}}), true, ""},
        {"transport.set", Value::object({{"metronome", true}}), false, ""},
        {"edit.undo", Value::object(), true, ""},
        {"edit.undo", Value::object(), false, "nothing to undo"},
        {"no.such_command", Value::object(), false, "unknown command no.such_command"},
        // Its row is in the table; a front end that does not answer it does not know it.
        {"ara.export_sources", Value::object({{"dir", "/tmp"}}), false, "unknown command ara.export_sources"},
    };
    // A front end that counts uses (the standalone's) and one that does not (the plug-ins',
    // ARA's): the same answers and notices, and only the first adds uses and failures.
    for (const bool counts : {true, false}) {
        SCOPED_TRACE(counts ? "counted" : "not counted");
        Counted counted;
        FrontEnd front;
        front.channel.counts_uses = counts;
        for (const Case& c : cases) {
            // Cleared before each case, because the checks below expect exactly one entry from
            // each run, failed ones included.
            front.changed_under_lock.clear();
            front.notices.clear();
            const auto answer = run(front.channel, c.name, c.args);
            EXPECT_EQ(static_cast<bool>(answer), c.error.empty()) << c.name;
            if (!answer) {
                EXPECT_EQ(answer.error().text(), c.error);
            }
            EXPECT_EQ(front.changed_under_lock, std::vector<bool>{c.changed}) << c.name;
            EXPECT_EQ(front.notices, std::vector<bool>{c.changed}) << c.name;
        }
        // The loop compares only error texts; this extra run checks the kind as well.
        EXPECT_EQ(run(front.channel, "no.such_command", Value::object()).error().kind, CmdError::Kind::unknown_command);
        // Every table command is a use; "nothing to undo" is no failure.
        EXPECT_EQ(counted.counter->uses.size(), counts ? std::size(cases) + 1 : 0u);
        // Six cases and the run above make seven uses. Of the four failed runs, three are listed,
        // no.such_command twice.
        EXPECT_EQ(counted.counter->failures,
                  counts ? (std::vector<std::string>{"no.such_command", "ara.export_sources", "no.such_command"})
                         : std::vector<std::string>{});
    }
}

TEST(CommandChannelTest, AFrontEndWithoutASessionAndAThrowAnswerInTheFrontEndsWords) {
    FrontEnd front;
    front.live = false;
    EXPECT_EQ(run(front.channel, "track.new", Value::object()).error().text(), "the document is gone");
    // The notice comes even though no command ran, and it says that nothing changed.
    EXPECT_EQ(front.notices, std::vector<bool>{false});
    // The own handler throws before the lock is asked for, so `live` being false plays no part
    // here. The "stretch" member selects the std::exception; without it the handler throws the
    // int.
    EXPECT_EQ(run(front.channel, "instance.learn_tempo", Value::object({{"stretch", true}})).error().text(),
              "it threw: boom");
    EXPECT_EQ(run(front.channel, "instance.learn_tempo", Value::object()).error().text(), "it threw");
}

TEST(CommandChannelTest, TheServersExecutorKeepsTheCommandsError) {
    FrontEnd front;
    bool stopped = false;
    Executor executor = instance::executor(front.channel, [&stopped] { return stopped; });
    const auto refused = executor.run("note.set_pitch", Value::object({{"nothing", 1}}));
    ASSERT_FALSE(refused);
    // The kind has to survive the way through the executor, not just the text.
    EXPECT_EQ(refused.error().kind, CmdError::Kind::invalid_args);
    EXPECT_FALSE(executor.stop());
    // The lambda holds a reference to `stopped`, so the executor made earlier must ask it anew and
    // see the change.
    stopped = true;
    EXPECT_TRUE(executor.stop());
}

}  // namespace
}  // namespace zandrel_vocrest_commands::instance
