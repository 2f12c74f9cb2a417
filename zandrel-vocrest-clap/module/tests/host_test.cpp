// The plug-in library as a host meets it: loaded by path, reached through `clap_entry` alone,
// its exported symbols, its editor inside a host window on a virtual display, and a real
// host's scanner and that host with the plug-in in a session.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "memory_stream.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_testing/ara_cycle.h"
#include "zandrel_vocrest_clap/abi.h"
#include "zandrel_vocrest_testing/child_process.h"
#include "zandrel_vocrest_testing/cli_version.h"
#include "zandrel_vocrest_testing/exported_symbols.h"
#include "zandrel_vocrest_testing/gl_driver_leaks.h"
#include "zandrel_vocrest_testing/jack_server.h"
#include "zandrel_vocrest_testing/published_host.h"
#include "zandrel_vocrest_testing/x_parent_window.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace clap = zandrel_vocrest_clap::abi;

namespace {

// Private folders and no usage statistics for instances made in this process.
struct PrivateHome {
    std::filesystem::path path;
    explicit PrivateHome(const char* name)
        : path(zandrel_vocrest_testing::fresh_folder(name)) {
        ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
        ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", (path / "instances").c_str(), 1);
        ::setenv("ZANDREL_VOCREST_TRANSFER_DIR", (path / "transfers").c_str(), 1);
        ::setenv("ZANDREL_VOCREST_PREFS", (path / "prefs.json").c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The library loaded by path, initialised through its entry for as long as this lives.
struct Library {
    void* handle = ::dlopen(ZANDREL_VOCREST_CLAP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    const clap::PluginEntry* entry = handle ? static_cast<const clap::PluginEntry*>(::dlsym(handle, "clap_entry")) : nullptr;
    const clap::PluginFactory* factory = nullptr;
    Library() {
        if (entry != nullptr && entry->init(ZANDREL_VOCREST_CLAP_LIBRARY)) {
            factory = static_cast<const clap::PluginFactory*>(entry->get_factory(clap::plugin_factory_id));
        }
    }
    ~Library() {
        if (factory != nullptr) entry->deinit();
        if (handle) ::dlclose(handle);
    }
};

// The host side of the run loop: the timers and descriptors the plug-in registers.
struct TestHost {
    clap::Host host{clap::version, this, "test host", "", "", "1", get_extension, nullptr, nullptr, nullptr};
    std::map<clap::Id, std::uint32_t> timers;
    std::set<int> fds;
    clap::Id next = 1;

    static TestHost& of(const clap::Host* h) { return *static_cast<TestHost*>(h->host_data); }
    static const void* get_extension(const clap::Host*, const char* id) {
        static const clap::HostTimerSupport timer{
            [](const clap::Host* h, std::uint32_t period, clap::Id* id) {
                *id = of(h).next++;
                of(h).timers[*id] = period;
                return true;
            },
            [](const clap::Host* h, clap::Id id) { return of(h).timers.erase(id) == 1; }};
        static const clap::HostPosixFdSupport fd{
            [](const clap::Host* h, int fd, clap::PosixFdFlags) { return of(h).fds.insert(fd).second; },
            [](const clap::Host*, int, clap::PosixFdFlags) { return true; },
            [](const clap::Host* h, int fd) { return of(h).fds.erase(fd) == 1; }};
        if (std::strcmp(id, clap::ext_timer_support) == 0) return &timer;
        if (std::strcmp(id, clap::ext_posix_fd_support) == 0) return &fd;
        return nullptr;
    }
};

/// The first output channel of one playing block at `position` (48 kHz); both channels must agree.
std::vector<float> play_block(const clap::Plugin* plugin, std::int64_t position, std::size_t frames) {
    std::vector<float> left(frames, 1.0f), right(frames, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    clap::AudioBuffer out_port{outputs, nullptr, 2, 0, 0};
    clap::EventTransport transport{};
    transport.header.size = sizeof transport;
    transport.flags = clap::transport_has_seconds_timeline | clap::transport_is_playing;
    transport.song_pos_seconds = static_cast<clap::SecTime>(static_cast<double>(position) / 48000.0 * clap::time_factor);
    clap::Process process{0, static_cast<std::uint32_t>(frames), &transport, nullptr, &out_port, 0, 1, nullptr, nullptr};
    EXPECT_EQ(plugin->process(plugin, &process), clap::process_continue);
    EXPECT_EQ(left, right);
    return left;
}

// One instance made through the library's factory, initialised and active at 48 kHz, with the
// library's ARA factory table and the instance's ARA extension.
struct AraInstance {
    PrivateHome home;
    Library library;
    TestHost host;
    const clap::AraFactoryTable* ara = nullptr;
    const clap::Plugin* plugin = nullptr;
    const clap::PluginAra* extension = nullptr;

    explicit AraInstance(const char* name) : home(name) {}
    void open() {
        ASSERT_NE(library.factory, nullptr);
        ara = static_cast<const clap::AraFactoryTable*>(library.entry->get_factory(clap::ara_factory_id));
        ASSERT_NE(ara, nullptr);
        plugin = library.factory->create_plugin(library.factory, &host.host, "com.orvanti.zandrel-vocrest");
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        ASSERT_TRUE(plugin->activate(plugin, 48000.0, 32, 512));
        extension = static_cast<const clap::PluginAra*>(plugin->get_extension(plugin, clap::ext_ara));
        ASSERT_NE(extension, nullptr);
    }
    ~AraInstance() {
        if (plugin != nullptr) plugin->destroy(plugin);
    }
};

}  // namespace

TEST(ClapModule, ExportsOnlyTheEntry) {
    EXPECT_EQ(std::filesystem::path(ZANDREL_VOCREST_CLAP_LIBRARY).filename(), "libzandrel_vocrest_clap.clap");
    const std::set<std::string> names = zandrel_vocrest_testing::exported_symbols(ZANDREL_VOCREST_CLAP_LIBRARY);
    EXPECT_EQ(names, (std::set<std::string>{"clap_entry"}));
}

TEST(ClapModule, OwnHostRunsAnInstanceAndRoundTripsItsState) {
    PrivateHome home("zv-clap-host-");
    Library library;
    ASSERT_NE(library.handle, nullptr) << ::dlerror();
    ASSERT_NE(library.factory, nullptr);
    EXPECT_EQ(library.entry->clap_version.major, 1u);
    EXPECT_EQ(library.entry->get_factory("clap.plugin-factory/2"), nullptr);
    TestHost host;
    const clap::Plugin* plugin = library.factory->create_plugin(library.factory, &host.host, "com.orvanti.zandrel-vocrest");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 32, 256));
    std::vector<float> in_left(256, 0.25f), in_right(256, -0.25f), out_left(256), out_right(256);
    float* inputs[2] = {in_left.data(), in_right.data()};
    float* outputs[2] = {out_left.data(), out_right.data()};
    clap::AudioBuffer in_port{inputs, nullptr, 2, 0, 0};
    clap::AudioBuffer out_port{outputs, nullptr, 2, 0, 0};
    clap::Process process{0, 256, nullptr, &in_port, &out_port, 1, 1, nullptr, nullptr};
    for (int block = 0; block < 8; ++block) EXPECT_EQ(plugin->process(plugin, &process), clap::process_continue);

    const auto* state = static_cast<const clap::PluginState*>(plugin->get_extension(plugin, clap::ext_state));
    zandrel_vocrest_clap::test::MemoryStream saved;
    ASSERT_TRUE(state->save(plugin, &saved.out));
    zandrel_vocrest_clap::test::MemoryStream again;
    again.data = saved.data;
    EXPECT_TRUE(state->load(plugin, &again.in));
    struct Claim {
        std::uint64_t length;
        std::size_t body;
    };
    for (const Claim c : {Claim{saved.data.size() - 8 + 1, saved.data.size() - 8}, Claim{0x80000000u, 16},
                          Claim{0x80000001u, 16}}) {
        zandrel_vocrest_clap::test::MemoryStream bad;
        bad.data.assign(8 + c.body, 0);
        for (int i = 0; i < 8; ++i) bad.data[i] = static_cast<std::uint8_t>(c.length >> (8 * i));
        std::copy(saved.data.begin() + 8, saved.data.begin() + 8 + std::min(c.body, saved.data.size() - 8), bad.data.begin() + 8);
        EXPECT_FALSE(state->load(plugin, &bad.in)) << c.length;
    }
    // The project is still the saved one.
    zandrel_vocrest_clap::test::MemoryStream after;
    ASSERT_TRUE(state->save(plugin, &after.out));
    EXPECT_EQ(after.data.size(), saved.data.size());
    plugin->destroy(plugin);
}

// The ARA factory reached through the entry, an instance bound through its ARA extension and
// played by the document: our own host on our own declarations, so it shows that the two sides
// agree, not that a real ARA host does.
TEST(ClapModule, RunsAnAraDocumentCycleThroughTheAraFactoryAndExtension) {
    AraInstance instance("zv-clap-ara-");
    ASSERT_NO_FATAL_FAILURE(instance.open());
    const clap::AraFactoryTable* ara = instance.ara;
    const clap::Plugin* plugin = instance.plugin;
    const clap::PluginAra* extension = instance.extension;
    ASSERT_EQ(ara->get_factory_count(ara), 1u);
    EXPECT_STREQ(ara->get_plugin_id(ara, 0), "com.orvanti.zandrel-vocrest");
    const auto* ara_factory = static_cast<const ara_test::abi::Factory*>(ara->get_ara_factory(ara, 0));
    ASSERT_NE(ara_factory, nullptr);
    EXPECT_EQ(extension->get_factory(plugin), ara_factory);
    ara_test::run_document_cycle(
        *ara_factory,
        [&](ara_test::abi::DocumentControllerRef dc, ara_test::abi::Int32 roles) {
            const void* bound = extension->bind_to_document_controller(plugin, dc, roles, roles);
            EXPECT_EQ(extension->bind_to_document_controller(plugin, dc, roles, roles), nullptr) << "bound once only";
            return static_cast<const ara_test::abi::PlugInExtensionInstance*>(bound);
        },
        [&](std::int64_t position, std::size_t frames) { return play_block(plugin, position, frames); });
}

// The same through a host written from the published ARA interface alone: the factory and the
// extension instance read at their published offsets, every record it hands over built byte by
// byte, the region at 1.0 s played sample for sample against its source.
TEST(ClapModule, AHostBuiltFromThePublishedAraInterfaceBindsAndPlaysARegionSampleExact) {
    AraInstance instance("zv-clap-ara-published-");
    ASSERT_NO_FATAL_FAILURE(instance.open());
    const clap::Plugin* plugin = instance.plugin;
    const clap::PluginAra* extension = instance.extension;
    ara_published::run_published_cycle(
        instance.ara->get_ara_factory(instance.ara, 0),
        [&](ara_published::Ref dc, std::int32_t roles) {
            return extension->bind_to_document_controller(plugin, dc, roles, roles);
        },
        [&](std::int64_t position, std::size_t frames) { return play_block(plugin, position, frames); });
}

TEST(ClapModule, OwnHostOpensTheEditorInsideItsWindowOnAVirtualDisplay) {
    zandrel_vocrest_testing::XParentWindow parent(1200, 760);
    ASSERT_TRUE(parent.ok()) << "Xvfb did not start (install it with scripts/install-deps)";
    PrivateHome home("zv-clap-editor-");
    Library library;
    ASSERT_NE(library.factory, nullptr);
    TestHost host;
    const clap::Plugin* plugin = library.factory->create_plugin(library.factory, &host.host, "com.orvanti.zandrel-vocrest");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_EQ(host.timers.size(), 1u);   // the one that tells the host of edits, from init on
    const auto* gui = static_cast<const clap::PluginGui*>(plugin->get_extension(plugin, clap::ext_gui));
    const auto* timer = static_cast<const clap::PluginTimerSupport*>(plugin->get_extension(plugin, clap::ext_timer_support));
    const auto* fd = static_cast<const clap::PluginPosixFdSupport*>(plugin->get_extension(plugin, clap::ext_posix_fd_support));
    ASSERT_TRUE(gui && timer && fd);
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    ASSERT_TRUE(gui->create(plugin, "x11", false));
    clap::Window window{"x11", {}};
    window.x11 = parent.window();
    ::setenv("ZANDREL_VOCREST_GUI_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    EXPECT_EQ(parent.children().size(), 1u);
    ASSERT_EQ(host.timers.size(), 2u);
    EXPECT_EQ(host.fds.size(), 1u);
    // A second parent replaces the window: still one child, one timer of the window's.
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    EXPECT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(host.timers.size(), 2u);
    EXPECT_TRUE(gui->set_size(plugin, 800, 600));
    EXPECT_TRUE(gui->show(plugin));
    for (int i = 0; i < 5; ++i) {
        for (const auto& [id, period] : std::map(host.timers)) timer->on_timer(plugin, id);
        for (const int watched : std::set(host.fds)) fd->on_fd(plugin, watched, clap::posix_fd_read);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("ZANDREL_VOCREST_GUI_TRACE");
    EXPECT_NE(trace.find("zandrel-vocrest gui: first frame\n"), std::string::npos) << trace;
    // Destroyed with the editor open: the window closes and leaves the host's run loop.
    plugin->destroy(plugin);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.fds.empty());
}

TEST(ClapModule, QtractorScannerListsThePluginWithItsAudioPorts) {
#ifdef ZANDREL_VOCREST_SANITIZED
    GTEST_SKIP() << "the host's scanner cannot load a library built with AddressSanitizer";
#endif
    const std::filesystem::path scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
    ASSERT_TRUE(std::filesystem::exists(scanner)) << "scripts/install-deps installs qtractor";
    PrivateHome home("zv-clap-scan-");
    zandrel_vocrest_testing::ChildRequest request;
    request.program = scanner.string();
    request.input = "CLAP:" + std::string(ZANDREL_VOCREST_CLAP_LIBRARY) + "\n";
    request.env = {{"HOME", home.path.string()}, {"QT_QPA_PLATFORM", "offscreen"}, {"ZANDREL_VOCREST_TELEMETRY", "0"}};
    const auto scan = zandrel_vocrest_testing::run_child(request);
    const std::string output = scan.out + scan.err;
    // One line per plug-in: type, name, audio inputs:outputs, ...
    EXPECT_NE(output.find("CLAP|Zandrel - Vocrest|2:2|"), std::string::npos) << output;
}

// xdotool against the virtual display: the full titles of the windows whose short names
// (WM_NAME, without the program's name after it) match `pattern`, one a line.
std::string window_names(const std::string& pattern) {
    zandrel_vocrest_testing::ChildRequest request;
    request.program = zandrel_vocrest_testing::on_path("xdotool");
    request.args = {"search", "--name", pattern, "getwindowname", "%@"};
    request.limit = std::chrono::milliseconds(10000);
    return zandrel_vocrest_testing::run_child(request).out;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A session of one audio track holding the plug-in, as qtractor itself writes one.
std::string qtractor_session(const std::filesystem::path& folder) {
    return "<!DOCTYPE qtractorSession>\n"
           "<session name=\"vox\" version=\"Qtractor 0.9.31\">\n"
           " <properties>\n  <directory>" + folder.string() + "</directory>\n  <sample-rate>48000</sample-rate>\n"
           "  <tempo>120</tempo>\n  <ticks-per-beat>960</ticks-per-beat>\n  <beats-per-bar>4</beats-per-bar>\n"
           "  <beat-divisor>2</beat-divisor>\n </properties>\n"
           " <devices>\n  <audio-engine>\n   <audio-bus name=\"Master\" mode=\"duplex\">\n    <channels>2</channels>\n"
           "    <auto-connect>1</auto-connect>\n   </audio-bus>\n  </audio-engine>\n </devices>\n"
           " <tracks>\n  <track name=\"Voice\" type=\"audio\">\n   <properties>\n    <input-bus>Master</input-bus>\n"
           "    <output-bus>Master</output-bus>\n   </properties>\n   <plugins>\n    <plugin type=\"CLAP\">\n"
           "     <filename>" ZANDREL_VOCREST_CLAP_LIBRARY "</filename>\n     <index>0</index>\n"
           "     <label>Zandrel_Vocrest</label>\n     <activated>1</activated>\n    </plugin>\n   </plugins>\n"
           "  </track>\n </tracks>\n</session>\n";
}

// qtractor 0.9.31 answers `request_callback` with nothing: an edit made from outside reaches it
// only through the timer the plug-in registers at `init`. Its session must turn "[modified]"
// (and its Save action enabled with it), with no editor window open.
TEST(ClapModule, QtractorMarksItsSessionModifiedAfterARemoteEdit) {
#ifdef ZANDREL_VOCREST_SANITIZED
    GTEST_SKIP() << "the host cannot load a library built with AddressSanitizer";
#endif
    if (!std::filesystem::exists("/usr/bin/qtractor")) GTEST_SKIP() << "qtractor is not installed";
    if (zandrel_vocrest_testing::on_path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(zandrel_vocrest_testing::on_path("xdotool").empty()) << "scripts/install-deps installs xdotool";
    ASSERT_FALSE(zandrel_vocrest_testing::on_path("jackd").empty()) << "scripts/install-deps installs jackd2";
    zandrel_vocrest_testing::XServer x_server;
    ASSERT_TRUE(x_server.use()) << "Xvfb did not start";
    zandrel_vocrest_testing::JackServer jack(48000);
    ASSERT_TRUE(jack.ready()) << "the JACK server did not start";
    PrivateHome home("zv-clap-qtractor-");
    const std::filesystem::path folder = home.path / "vox";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(home.path / ".config" / "rncbc.org");
    {
        std::ofstream(home.path / ".config" / "rncbc.org" / "Qtractor.conf")
            << "[Plugins]\nClapPaths=" << std::filesystem::path(ZANDREL_VOCREST_CLAP_LIBRARY).parent_path().string() << "\n";
        std::ofstream(folder / "vox.qtr") << qtractor_session(folder);
    }
    zandrel_vocrest_testing::ChildRequest request;
    request.program = "/usr/bin/qtractor";
    request.args = {(folder / "vox.qtr").string()};
    request.env = {{"HOME", home.path.string()},
                   {"XDG_CONFIG_HOME", (home.path / ".config").string()},
                   {"XDG_CACHE_HOME", (home.path / ".cache").string()},
                   {"JACK_DEFAULT_SERVER", jack.name()},
                   {"JACK_NO_START_SERVER", "1"},
                   {"QT_QPA_PLATFORM", "xcb"}};
    zandrel_vocrest_testing::RunningChild qtractor(request, (home.path / "qtractor.log").string());

    // Opened: the main window names the session, qtractor's instance serves (not one of its
    // scanner's, which may come and go meanwhile). Where the machine has no
    // MIDI sequencer qtractor says so in a dialog first, and opens the session once it is closed.
    const auto log = [&] { return "\nqtractor's output:\n" + read_text(home.path / "qtractor.log"); };
    std::string title;
    const std::string own = std::to_string(qtractor.pid());
    auto entry = zandrel_vocrest_commands::instance::find(own);
    // Bounds on waits for a state, wide enough for a machine under load.
    const auto opened_by = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < opened_by && qtractor.running()) {
        if (!window_names("^Error$").empty()) {
            zandrel_vocrest_testing::ChildRequest press;
            press.program = zandrel_vocrest_testing::on_path("xdotool");
            press.args = {"search", "--name", "^Error$", "key", "--window", "%1", "Return"};
            press.limit = std::chrono::milliseconds(10000);
            zandrel_vocrest_testing::run_child(press);
        }
        title = window_names("vox\\.qtr");
        entry = zandrel_vocrest_commands::instance::find(own);
        if (!title.empty() && entry) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(entry) << entry.error().text() << "\n" << title << log();
    ASSERT_FALSE(title.empty()) << log();
    EXPECT_EQ(title.find("[modified]"), std::string::npos) << "the session as opened is unmodified: " << title;

    ASSERT_TRUE(zandrel_vocrest_commands::instance::send(*entry, "track.new", zandrel_vocrest_json::Value::object()));
    const auto marked_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < marked_by && title.find("[modified]") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        title = window_names("vox\\.qtr");
    }
    EXPECT_NE(title.find("[modified]"), std::string::npos) << title << log();
}

namespace {

// The descriptor and the ARA factory (its version at offset 64) report the version the
// programs show.
TEST(ClapModule, ReportsTheVersionTheCommandLineProgramShows) {
    const std::string shown = zandrel_vocrest_testing::cli_version(ZANDREL_VOCREST_CLI);
    ASSERT_FALSE(shown.empty());
    Library library;
    ASSERT_NE(library.factory, nullptr);
    // No instance is made here, which is what pins the library in a host: it is kept loaded as
    // an instance would keep it, so that what its entry set up stays reachable after deinit.
    ASSERT_NE(::dlopen(ZANDREL_VOCREST_CLAP_LIBRARY, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE), nullptr);
    ASSERT_EQ(library.factory->get_plugin_count(library.factory), 1u);
    const clap::PluginDescriptor* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(std::string(descriptor->version), shown);
    const auto* ara = static_cast<const clap::AraFactoryTable*>(library.entry->get_factory(clap::ara_factory_id));
    ASSERT_NE(ara, nullptr);
    EXPECT_EQ(std::string(ara_published::at<const char*>(ara->get_ara_factory(ara, 0), 64)), shown);
}

}  // namespace
