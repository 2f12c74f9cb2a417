// The service: what the environment forbids, collections through a recording transport,
// counting rules, consent, shutdown's final report, the worker's thread name, the process-wide
// handle, and debug mode posting through the real curl to a receiver on 127.0.0.1.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <thread>

#include "telemetry_fixtures.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_telemetry/system.h"
#include "zandrel_vocrest_telemetry/telemetry.h"

namespace zt = zandrel_vocrest_telemetry;
namespace fs = std::filesystem;
using telemetry_test::RecordingTransport;
using telemetry_test::TempFolder;
using zandrel_vocrest_json::Value;

namespace {

// The listed names decide which commands keep their own name in a report. "bad,name" is listed on
// purpose: the first-collection test expects it to count as "other" all the same.
zt::Options options_in(const fs::path& folder, std::string setting,
                       zt::options::FrontEnd format = zt::options::FrontEnd::standalone) {
    zt::Options options;
    options.folder = folder;
    options.version = "0.6.3";
    options.format = format;
    options.known_names = {"note.set_pitch", "file.save", "edit.undo", "bad,name"};
    options.telemetry_setting = std::move(setting);
    // The recording transport never sends; an address keeps the build's settings out of it.
    options.url_override = "http://127.0.0.1:9/collect";
    return options;
}

// The events of every posted body, by name.
std::vector<Value> events_named(const std::vector<std::string>& bodies, std::string_view name) {
    std::vector<Value> found;
    for (const std::string& body : bodies) {
        const Value parsed = zandrel_vocrest_json::parse(body).value();
        for (const Value& event : parsed["events"].as_array())
            if (event["name"].as_string() == name) found.push_back(event);
    }
    return found;
}

// Linux keeps one folder per thread under /proc/self/task, and its `comm` file holds the thread's
// name followed by a newline. A thread that ends between the listing and the read yields an empty
// text, so the name is tested for emptiness before `back()` is called. The newline has to go, or
// comparing with a plain name would never match.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name = telemetry_test::read_text(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

}  // namespace

// Each row gives one ground for refusal and the word that `status()` must report for it. Nothing
// may be posted, kept waiting or written to disk.
TEST(TelemetryTest, ForbiddenSendsNothing) {
    struct Case {
        const char* name;
        const char* setting;
        bool tool_process;
        bool own_receiver;
        const char* permission;
    };
    // The first row has an address and is no tool process, so its setting alone forbids, in spite
    // of the blanks and the capital letter. The second has an empty setting, which leaves the
    // process flag as the ground.
    std::vector<Case> cases = {
        {"forbidden by the variable", " Off ", false, true, "environment"},
        {"a build tool's process", "", true, true, "tool"},
    };
    // A build configured without endpoint settings has nowhere to send to.
    if (zt::sender::build_endpoint().api_secret.empty())
        cases.push_back({"a build without endpoint settings", "1", false, false, "build"});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        auto transport = std::make_shared<RecordingTransport>();
        zt::Options options = options_in(folder.path, row.setting);
        options.tool_process = row.tool_process;
        // Without the override only the build's own endpoint is left, and the row that gets here
        // is added only when that endpoint's secret is empty.
        if (!row.own_receiver) options.url_override.clear();
        auto service = zt::Telemetry::with_transport(options, transport);
        EXPECT_FALSE(service->is_counting());
        service->editor_opened();
        service->count_command("note.set_pitch");
        service->count_failure("command", "file.save", zt::ErrorKind::io);
        service->flush_now();  // returns at once
        EXPECT_EQ(service->status()["permission"], Value(row.permission));
        EXPECT_EQ(service->status()["waiting"], Value(0));
        service->shutdown();
        EXPECT_TRUE(transport->bodies().empty());
        // Checked after shutdown, so a final report that left a spool file or even an empty folder
        // would show here too.
        EXPECT_FALSE(fs::exists(folder.path / "telemetry"));
    }
}

TEST(TelemetryTest, FirstCollectionCarriesOpeningHeartbeatCrashAndRows) {
    TempFolder folder;
    // The crash record is in place before the service is made, as if left by an earlier run. The
    // first collection has to report it and remove `crashed.txt`.
    zandrel_vocrest_telemetry::breadcrumb::record_crash(folder.path / "telemetry");
    auto transport = std::make_shared<RecordingTransport>();
    zt::Options options = options_in(folder.path, "yes", zt::options::FrontEnd::vst3);
    // The window is 50 ms and the sleep below lasts 80 ms. Of the three "note.set_pitch" calls the
    // first counts, the second falls within the window and the third counts again, which gives 2
    // uses.
    options.repeat_window_seconds = 0.05;
    auto service = zt::Telemetry::with_transport(options, transport);
    ASSERT_TRUE(service->is_counting());
    service->instance_created("REAPER");
    service->instance_created("Live 12");  // only the first instance names the host

    service->count_command("note.set_pitch");
    service->count_command("note.set_pitch");  // a repeat within the window
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    service->count_command("note.set_pitch");
    service->count_command("no.such_command");
    service->count_command("bad,name");
    service->count_command_failure("edit.undo", zt::ErrorKind::invalid_input);
    // Rows wait, not calls: one each for "note.set_pitch", "other" and "edit.undo", plus one for
    // the failure, makes 4, although "note.set_pitch" already has 2 uses.
    EXPECT_EQ(service->status()["waiting"], Value(4));
    service->flush_now();

    const std::vector<std::string> bodies = transport->bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(transport->urls()[0], "http://127.0.0.1:9/collect");
    const std::vector<Value> opens = events_named(bodies, "app_open");
    ASSERT_EQ(opens.size(), 1u);
    // The host was announced as "REAPER" but is reported in a normalised spelling.
    EXPECT_EQ(opens[0]["params"]["host"], Value("Reaper"));
    EXPECT_EQ(opens[0]["params"]["format"], Value("vst3"));
    EXPECT_EQ(events_named(bodies, "app_heartbeat").size(), 1u);
    ASSERT_EQ(events_named(bodies, "app_crash").size(), 1u);
    EXPECT_FALSE(fs::exists(folder.path / "telemetry" / "crashed.txt"));

    // Feature name to its uses and errors. Rows are keyed by name, so a later row of the same name
    // would replace an earlier one.
    std::map<std::string, std::pair<Value, Value>> features;
    for (const Value& row : events_named(bodies, "feature"))
        features[row["params"]["feature"].as_string()] = {row["params"]["uses"], row["params"]["errors"]};
    EXPECT_EQ(features["note.set_pitch"], (std::pair<Value, Value>{2, 0}));
    // Both unknown names count as "other", and the second follows within its window.
    EXPECT_EQ(features["other"], (std::pair<Value, Value>{1, 0}));
    // `count_command_failure` was called without a `count_command` before it, so the one call has
    // to add both the use and the error.
    EXPECT_EQ(features["edit.undo"], (std::pair<Value, Value>{1, 1}));
    const std::vector<Value> failures = events_named(bodies, "feature_error");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["params"]["kind"], Value("invalid_input"));

    // A second flush with nothing new sends a heartbeat only, never a second opening.
    service->flush_now();
    // The transport keeps every body, so 2 is the total of both flushes, and the search for
    // "app_open" below covers both as well.
    EXPECT_EQ(transport->bodies().size(), 2u);
    EXPECT_EQ(events_named(transport->bodies(), "app_open").size(), 1u);
    EXPECT_EQ(service->status()["posted"], Value(2));
}

TEST(TelemetryTest, ConsentOffDropsWaitingCountsAndCountsNothing) {
    TempFolder folder;
    auto transport = std::make_shared<RecordingTransport>();
    auto service = zt::Telemetry::with_transport(options_in(folder.path, "1"), transport);
    service->count("menu", "file.open");
    service->count_failure("menu", "file.open", zt::ErrorKind::io);
    EXPECT_EQ(service->status()["waiting"], Value(2));
    service->set_user_enabled(false);
    // Switching consent off discards the two rows already waiting; they are not held back until
    // consent returns.
    EXPECT_EQ(service->status()["waiting"], Value(0));
    EXPECT_EQ(service->status()["counting"], Value(false));
    service->count("menu", "file.open");
    service->editor_opened();  // kept whatever the consent
    service->flush_now();
    EXPECT_EQ(service->status()["waiting"], Value(0));
    // An editor was opened above, which in the shutdown test leads to a final report. Here consent
    // is off, so even that report must stay unsent.
    service->shutdown();
    EXPECT_TRUE(transport->bodies().empty());
}

TEST(TelemetryTest, ConsentIsReadFromThePreferencesFile) {
    TempFolder folder;
    // The value is the text "false", not a JSON boolean, and must still switch counting off.
    telemetry_test::write_text(folder.path / "preferences.json", R"({"send_usage_statistics": "false"})");
    zt::Options options = options_in(folder.path, "1");
    options.preferences_file = folder.path / "preferences.json";
    auto service = zt::Telemetry::with_transport(options, std::make_shared<RecordingTransport>());
    EXPECT_FALSE(service->is_enabled());
    telemetry_test::write_text(folder.path / "preferences.json", R"({"theme": "light"})");
    // The rewritten file no longer has the key, and a missing key means consent, so the reload
    // turns counting back on.
    service->reload_preferences();
    EXPECT_TRUE(service->is_counting());
}

TEST(TelemetryTest, ShutdownSpoolsAndPostsAFinalReportOnce) {
    TempFolder folder;
    auto transport = std::make_shared<RecordingTransport>();
    {
        // Lived briefly without an editor: nothing to report.
        auto brief = zt::Telemetry::with_transport(options_in(folder.path, "1"), transport);
        // The count is still waiting when `brief` is destroyed at the closing brace. The check
        // after the block therefore covers the destructor as well.
        brief->count("menu", "file.open");
    }
    EXPECT_TRUE(transport->bodies().empty());

    auto service = zt::Telemetry::with_transport(options_in(folder.path, "1"), transport);
    service->editor_opened();
    service->editor_closed();
    service->editor_closed();  // never below zero
    service->count("menu", "file.open");
    // Set only now, so that the final post is the one refused. The transport records a body before
    // it refuses it, which is why one body is still expected below.
    transport->fail_all = true;
    service->shutdown();
    // The second call must add neither a body nor a spool line.
    service->shutdown();
    ASSERT_EQ(transport->bodies().size(), 1u);
    EXPECT_EQ(events_named(transport->bodies(), "app_close").size(), 1u);
    EXPECT_EQ(events_named(transport->bodies(), "app_open").size(), 1u);
    // The post failed: the body waits in the spool for a later process.
    const fs::path spool = folder.path / "telemetry" / ("spool-" + std::to_string(zt::system::current_process_id()) + ".jsonl");
    // The spool holds one body per line, under a name carrying the process id. The lines must
    // equal the refused bodies exactly.
    EXPECT_EQ(zt::sender::read_lines(spool), transport->bodies());
    EXPECT_EQ(service->status()["failed"], Value(1));
    EXPECT_EQ(service->status()["lastProblem"], Value("refused"));
}

TEST(TelemetryTest, WorkerRunsOnlyWhenPermittedUnderItsShortenedName) {
    TempFolder folder;
    auto named = [] {
        const std::vector<std::string> names = thread_names();
        // The name has 15 characters, the most Linux keeps for a thread.
        return std::count(names.begin(), names.end(), "Zandrel Vocrest");
    };
    // The thread list of the process is read from the system, which may see a thread start or
    // end a moment late on a busy machine: wait for the count, within a bound.
    auto settles_at = [&](long expected) {
        // At most 200 waits of 10 ms, about 2 seconds. The last count is returned even when it is
        // wrong, so a failed check shows the real number.
        for (int i = 0; i < 200 && named() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return named();
    };
    // Counts are compared with this starting value, so a thread of the same name that already runs
    // does no harm. The forbidden service stays alive throughout: a worker of its own would make
    // the count `before + 2`.
    const auto before = named();
    auto forbidden = zt::Telemetry::with_transport(options_in(folder.path, "0"), std::make_shared<RecordingTransport>());
    auto service = zt::Telemetry::with_transport(options_in(folder.path, "1"), std::make_shared<RecordingTransport>());
    service->flush_now();  // the worker has named itself by its first pass
    EXPECT_EQ(settles_at(before + 1), before + 1);
    service->shutdown();
    EXPECT_EQ(settles_at(before), before);
}

TEST(TelemetryTest, OneServicePerProcess) {
    TempFolder folder;
    // Holds only while no other test in this process still keeps the shared service.
    EXPECT_EQ(zt::current(), nullptr);
    auto first = zt::shared_with(options_in(folder.path / "a", "0", zt::options::FrontEnd::vst3));
    auto second = zt::shared_with(options_in(folder.path / "b", "0", zt::options::FrontEnd::clap));
    EXPECT_EQ(first, second);
    EXPECT_EQ(zt::current(), first);
    // The second call's options have no effect: the service keeps folder "a" from the call that
    // created it.
    EXPECT_EQ(first->telemetry_folder(), folder.path / "a" / "telemetry");
    // `current()` does not keep the service alive, so it gives null once both handles are
    // released.
    first.reset();
    second.reset();
    EXPECT_EQ(zt::current(), nullptr);
}

TEST(TelemetryTest, DebugModePostsThroughCurlToItsOwnReceiver) {
    telemetry_test::LocalReceiver receiver;
    ASSERT_NE(receiver.port(), 0);
    // The receiver is on this machine: no proxy may stand between.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    TempFolder folder;
    zt::Options options = options_in(folder.path, "debug");
    options.url_override = receiver.url("/collect");
    auto service = zt::Telemetry::with_transport(options, std::make_shared<zt::sender::HttpTransport>("/usr/bin/curl", 5));
    service->count_command("note.set_pitch");
    service->flush_now();

    const auto requests = receiver.requests();
    // The service's last problem is printed on failure, since a curl error would otherwise show
    // only as a missing request.
    ASSERT_EQ(requests.size(), 1u) << service->status()["lastProblem"].as_string();
    // `rfind` with position 0 can match only at the start, so this tests the beginning of the
    // request line.
    EXPECT_EQ(requests[0].line.rfind("POST /collect", 0), 0u) << requests[0].line;
    EXPECT_EQ(requests[0].line.find("api_secret"), std::string::npos) << requests[0].line;
    const std::vector<std::string> sent = zt::sender::read_lines(folder.path / "telemetry" / "sent.jsonl");
    ASSERT_EQ(sent.size(), 1u);
    // The local record must equal what the receiver got, byte for byte.
    EXPECT_EQ(sent[0], requests[0].body);
    // A plain text search, so it also depends on the single space after the colon.
    EXPECT_NE(sent[0].find(R"("debug_mode": 1)"), std::string::npos);
    EXPECT_EQ(service->status()["posted"], Value(1));
    service->shutdown();
}
