// The program itself: started under a virtual X server against a JACK server, it serves its
// instance, plays and records the project it was given when told to through the command-line
// tool, and ends with status 0 when its window is closed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "jack_server.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"
#include "zandrel_vocrest_testing/x_close_window.h"
#include "zandrel_vocrest_testing/x_server.h"

// The process's environment block, which POSIX leaves to the program to declare.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_standalone::testing::JackServer;

// Owns the spawned process by its pid. A positive pid means the process has not been reaped yet,
// so the destructor kills and reaps it on any early return from the test; -1 means there is
// nothing left to do.
struct Program {
    pid_t pid = -1;
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // It is also -1 before the end has been noticed, so the value means something only after
    // ended() has returned true.
    int exit_status = -1;   // once it has ended: its exit status, or -1 for a signal
    // True once it has ended (its status is then kept).
    bool ended() {
        if (pid <= 0) return true;
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the process still runs, so the call never blocks.
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        // A process can be reaped only once, and its pid may then be given to another one.
        // Clearing it makes later calls return at the first line with the status kept, and keeps
        // the destructor from signalling a stranger.
        pid = -1;
        exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    // The exit status once it ended within `limit`, else -1.
    int wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (ended()) return exit_status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A timeout and a death by signal both give -1; ended() tells them apart.
        return -1;
    }
};

// The locals are destroyed in reverse order, and the test relies on it: the program is killed
// first, then its log is read, and only after that do the folder, the JACK server and the X server
// go.
TEST(StandaloneProgramTest, ServesPlaysRecordsAndQuitsWhenItsWindowCloses) {
    if (zandrel_vocrest_standalone::testing::on_path("jackd").empty()) GTEST_SKIP() << "jackd is not installed";
    zandrel_vocrest_testing::XServer x_server;
    ASSERT_FALSE(x_server.display().empty()) << "Xvfb did not start";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    zandrel_vocrest_testing::TempFolder folder{"zandrel-vocrest-standalone-program"};
    ::chmod(folder.path.c_str(), 0700);
    const fs::path prefs = folder.path / "preferences.json";
    {
        // The inner scope closes the stream, so the preferences are on disk before the program is
        // started.
        std::ofstream out(prefs);
        out << R"({"audio_host": "JACK", "buffer_size": 256})";
    }
    const fs::path tone = folder.path / "tone.wav";
    zandrel_vocrest_testing::wav_file::write_mono_float(tone, zandrel_vocrest_testing::test_signals::sine(440.0, 48000.0, 48000, 0.5),
                                                        48000);

    // Everything the program reads or writes is steered into the temporary folder; HOME decides
    // where the recordings are looked for further down. Leak detection is off because a leak
    // report at exit would change the exit status, which has to be 0.
    const std::map<std::string, std::optional<std::string>> env = {
        {"DISPLAY", x_server.display()},       {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"JACK_DEFAULT_SERVER", jack.name()},  {"JACK_NO_START_SERVER", "1"},
        {"ZANDREL_VOCREST_PREFS", prefs.string()}, {"ZANDREL_VOCREST_INSTANCE_DIR", folder.path.string()},
        {"HOME", folder.path.string()},        {"ZANDREL_VOCREST_TELEMETRY", "0"},
        {"USERPROFILE", std::nullopt},         {"ASAN_OPTIONS", "detect_leaks=0"},
    };
    const auto environment = zandrel_vocrest_testing::child_detail::environment_with(env);
    // These pointers borrow from the strings in `environment`, which therefore has to live until
    // the spawn. The closing null marks the end of the list, as it does in argv.
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::string program_path = ZANDREL_VOCREST_STANDALONE;
    std::string tone_path = tone.string();
    char* argv[] = {program_path.data(), tone_path.data(), nullptr};
    // The program's own output goes to a file, shown when the test fails.
    const std::string log_path = (folder.path / "program.log").string();
    struct ShowLogOnFailure {
        std::string path;
        ~ShowLogOnFailure() {
            // The destructor runs on every way out of the test, including a failed ASSERT, and
            // prints only after a failure. Lines that mention JACK or begin with "Cannot " are
            // left out.
            if (!::testing::Test::HasFailure()) return;
            std::ifstream log(path);
            std::string line, kept;
            while (std::getline(log, line))
                if (line.find("Jack") == std::string::npos && line.find("jack") == std::string::npos &&
                    line.rfind("Cannot ", 0) != 0)
                    kept += line + "\n";
            std::fprintf(stderr, "the program's output:\n%s", kept.c_str());
        }
    } show_log{log_path};
    // The actions run in the order they are added: descriptor 1 is opened on the log first, then 2
    // is made a copy of it. The other way round, standard error would stay on the test's own.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Program program;
    const int spawned = ::posix_spawn(&program.pid, argv[0], &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Runs the command-line tool once, as a new process with a 20 s limit. It gets the same
    // instance folder as the program, which is how the two find each other.
    const auto cli = [&](std::vector<std::string> args) {
        zandrel_vocrest_testing::ChildRequest request;
        request.program = ZANDREL_VOCREST_CLI;
        request.args = std::move(args);
        request.env = {{"ZANDREL_VOCREST_INSTANCE_DIR", folder.path.string()}, {"ZANDREL_VOCREST_TELEMETRY", "0"}};
        request.limit = std::chrono::milliseconds(20000);
        return zandrel_vocrest_testing::run_child(request);
    };
    // Gives a null value while the tool fails or its answer does not parse, so a poll has to check
    // is_object() before it looks up a member.
    const auto info = [&]() -> Value {
        const auto answer = cli({"--instance", "any", "instance.info"});
        if (answer.status != 0) return Value();
        auto parsed = zandrel_vocrest_json::parse(answer.out);
        return parsed ? *parsed : Value();
    };
    // The condition is tried before the clock is read, so it runs at least once. The limit is
    // checked only between tries, so a slow command can overrun it.
    const auto wait_until = [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };

    ASSERT_TRUE(wait_until([&] { return cli({"instances"}).out.find("\"standalone\"") != std::string::npos; },
                           std::chrono::seconds(60)));
    // The take is imported once the window shows its first frame, after the instance is served.
    Value status;
    ASSERT_TRUE(wait_until(
        [&] {
            // The last answer polled stays in `status` for the checks after the wait.
            status = info();
            return status.is_object() && status.find("sources")->as_u64() == 1u;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(status.find("audio")->find("host")->as_string(), "JACK");
    EXPECT_EQ(status.find("audio")->find("output_rate")->as_u64(), 48000u);
    // The preferences applied at start-up are no step to undo.
    const auto history = cli({"--instance", "any", "edit.history", "--args", "{}"});
    EXPECT_EQ(history.status, 0);
    // Finding the import shows that the history really was read, which gives the absence of
    // "options." its meaning.
    EXPECT_NE(history.out.find("source.import"), std::string::npos) << history.out;
    EXPECT_EQ(history.out.find("options."), std::string::npos) << history.out;

    // Connects the program's output to its input, so what it plays is what it records. The result
    // is an error text, empty on success.
    const std::string looped = jack.loop_back();
    ASSERT_TRUE(looped.empty()) << looped;
    ASSERT_EQ(cli({"--instance", "any", "transport.record", "--args", "{}"}).status, 0);
    // Playback starts only once recording is reported as running, so the start of the tone is not
    // missed.
    ASSERT_TRUE(wait_until([&] { return info().find("recording")->as_bool(); }, std::chrono::seconds(30)));
    ASSERT_EQ(cli({"--instance", "any", "transport.play", "--args", "{}"}).status, 0);
    // 24000 frames are half a second at 48 kHz, half the length of the tone.
    ASSERT_TRUE(wait_until([&] { return info().find("position")->as_i64() > 24000; }, std::chrono::seconds(30)));
    ASSERT_EQ(cli({"--instance", "any", "transport.stop", "--args", "{}"}).status, 0);
    // The first source is the tone, the second the recording imported after the stop.
    ASSERT_TRUE(wait_until([&] { return info().find("sources")->as_u64() == 2; }, std::chrono::seconds(60)));
    const fs::path recordings = folder.path / "Documents" / "Zandrel - Vocrest" / "Recordings";
    EXPECT_FALSE(fs::is_empty(recordings));

    // Unsaved work keeps the window open when it is closed (it asks first); once saved, it closes.
    ASSERT_EQ(cli({"--instance", "any", "track.new", "--args", "{}"}).status, 0);
    using zandrel_vocrest_testing::close_window;
    ASSERT_TRUE(wait_until([&] { return close_window(x_server.display(), "Zandrel - Vocrest"); }, std::chrono::seconds(10)));
    EXPECT_EQ(program.wait(std::chrono::seconds(2)), -1) << "closed with unsaved changes";
    const std::string saved = (folder.path / "saved.zandrel-vocrest").string();
    ASSERT_EQ(cli({"--instance", "any", "file.save", "--args", "{\"path\": \"" + saved + "\"}"}).status, 0);
    // It is still asking about the unsaved work, so once that is saved it may close by itself
    // before a second close arrives.
    ASSERT_TRUE(wait_until([&] { return program.ended() || close_window(x_server.display(), "Zandrel - Vocrest"); },
                           std::chrono::seconds(10)));
    // If the wait above already reaped the program, this returns the kept status at once.
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(wait_until([&] { return cli({"instances"}).out.find("\"standalone\"") == std::string::npos; },
                           std::chrono::seconds(5)));
}

}  // namespace
