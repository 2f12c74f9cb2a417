// The plug-in library as a host meets it: loaded by path from its bundle, its factory and one
// instance driven through the interfaces alone, its exported symbols, and a real host's scanner.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host_frame.h"
#include "zandrel_vocrest_testing/exported_symbols.h"
#include "zandrel_vocrest_testing/gl_driver_leaks.h"
#include "zandrel_vocrest_testing/x_parent_window.h"
#include "zandrel_vocrest_vst3/abi.h"

namespace vst = zandrel_vocrest_vst3::abi;

namespace {

// A host's state stream over a byte vector.
class MemoryStream final : public vst::IBStream {
public:
    std::vector<std::uint8_t> bytes;
    // The read position, never beyond `bytes.size()`: `read` subtracts it from the size, and a
    // larger value would wrap round to a huge count. Writing doesn't move it.
    std::size_t cursor = 0;

    // Hands out the stream without counting a reference, in keeping with the fixed counts below.
    vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
        if (vst::same_uid(iid, vst::FUnknown_iid) || vst::same_uid(iid, vst::IBStream_iid)) {
            *obj = this;
            return vst::kResultOk;
        }
        *obj = nullptr;
        return vst::kNoInterface;
    }
    // The tests keep their streams on the stack, so the counts are constant and `release` deletes
    // nothing.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    // Gives what is left when less than `n` remains, and 0 bytes with kResultOk at the end.
    // Reading 1000 bytes in pieces of 65536 takes two calls: the first gives 1000, the second 0,
    // which tells the reader to stop.
    vst::tresult read(void* buffer, std::int32_t n, std::int32_t* got) override {
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), bytes.size() - cursor);
        if (count > 0) std::memcpy(buffer, bytes.data() + cursor, count);
        cursor += count;
        if (got) *got = static_cast<std::int32_t>(count);
        return vst::kResultOk;
    }
    // Appends at the end wherever the cursor stands, so a state arriving in several pieces is
    // joined in order: 1.5 MiB written in pieces of at most 1 MiB comes as two calls.
    vst::tresult write(void* buffer, std::int32_t n, std::int32_t* written) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        if (written) *written = n;
        return vst::kResultOk;
    }
    // Not offered, so saving and loading a state have to work strictly forwards.
    vst::tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return vst::kNotImplemented; }
    // Reports the read position, which is still 0 after writing alone.
    vst::tresult tell(std::int64_t* pos) override {
        *pos = static_cast<std::int64_t>(cursor);
        return vst::kResultOk;
    }
};

// Owns the loaded library. Function pointers from `entry` and objects made through them are usable
// only while it lives, so they must be released before it goes out of scope. A failed load leaves
// `handle` null, which the caller has to check.
struct Library {
    void* handle = nullptr;
    Library() { handle = ::dlopen(ZANDREL_VOCREST_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
    // F is a plain function type such as `bool(void*)`, and the result a pointer to it, null when
    // the symbol is absent. The type must match the exported function, as `dlsym` carries no
    // signature to check against.
    template <typename F>
    F* entry(const char* name) const {
        return reinterpret_cast<F*>(::dlsym(handle, name));
    }
};

// The command goes through the shell, so it may set variables and redirect. Only standard output
// is collected; callers add `2>&1` where they want the error text too. The exit status is dropped,
// so a failure shows only in the text, and a pipe that can't be opened gives an empty one.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// Keeps a path with spaces, such as "Zandrel - Vocrest.vst3", one word for the shell. The text
// itself must contain no single quote, which would end the quoting early.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A new folder of this process's own in the temporary folder: `name` and six random letters.
// A folder named by the process id could be one an earlier run left behind, perhaps another
// user's that this one may not empty.
std::filesystem::path fresh_folder(const char* name) {
    // `mkdtemp` replaces the six X in place, so the pattern has to be a writable string that ends
    // in them; afterwards it is the path of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::filesystem::filesystem_error("cannot make a folder", pattern, std::error_code(errno, std::generic_category()));
    return pattern;
}

// Private folders and no usage statistics for an instance made in this process.
std::filesystem::path private_home(const char* name) {
    // The settings change this process's own environment, so the call has to come before the
    // library is loaded. They stay in force after the test, until a later call points them to
    // another folder.
    const std::filesystem::path home = fresh_folder(name);
    ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", (home / "instances").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_TRANSFER_DIR", (home / "transfers").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_PREFS", (home / "prefs.json").c_str(), 1);
    return home;
}

}  // namespace

TEST(Vst3Module, BundleHoldsTheLibraryAtItsPlatformPath) {
    const std::filesystem::path library = ZANDREL_VOCREST_VST3_LIBRARY;
    // The VST 3 bundle layout on Linux asks for a folder named after the architecture and a
    // library with the bundle's own base name; a host works out the path from these and would not
    // find the library elsewhere.
    EXPECT_EQ(library, std::filesystem::path(ZANDREL_VOCREST_VST3_BUNDLE) / "Contents" / "x86_64-linux" / "Zandrel - Vocrest.so");
    EXPECT_TRUE(std::filesystem::is_regular_file(library));
}

TEST(Vst3Module, ExportsOnlyTheThreeEntryPoints) {
    const std::set<std::string> names = zandrel_vocrest_testing::exported_symbols(ZANDREL_VOCREST_VST3_LIBRARY);
    // Comparing whole sets fails on an extra symbol as well as on a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST(Vst3Module, OwnHostRunsAnInstanceThroughTheInterfaces) {
    const std::filesystem::path home = private_home("zv-vst3-host-");
    {
        // The inner block makes the library unload, after every object is released, before the
        // home folder is deleted.
        Library library;
        ASSERT_NE(library.handle, nullptr) << ::dlerror();
        auto* module_entry = library.entry<bool(void*)>("ModuleEntry");
        auto* module_exit = library.entry<bool()>("ModuleExit");
        auto* get_factory = library.entry<vst::IPluginFactory*()>("GetPluginFactory");
        ASSERT_TRUE(module_entry && module_exit && get_factory);
        ASSERT_TRUE(module_entry(library.handle));

        vst::IPluginFactory* factory = get_factory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->countClasses(), 2);
        vst::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), vst::kResultOk);
        EXPECT_STREQ(info.category, "Audio Module Class");
        EXPECT_STREQ(info.name, "Zandrel - Vocrest");

        vst::IComponent* component = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, reinterpret_cast<const char*>(vst::IComponent_iid.data()),
                                          reinterpret_cast<void**>(&component)),
                  vst::kResultOk);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->initialize(nullptr), vst::kResultOk);
        vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ(component->queryInterface(reinterpret_cast<const char*>(vst::IAudioProcessor_iid.data()),
                                            reinterpret_cast<void**>(&processor)),
                  vst::kResultOk);

        // A new plug-in starts at 48000 Hz, so 44100 makes the instance take its rate from the
        // host.
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 512, 44100.0};
        // The order is the host's duty: set up while inactive, then activate, then start
        // processing. The end of the run below undoes it in reverse.
        EXPECT_EQ(processor->setupProcessing(&setup), vst::kResultOk);
        EXPECT_EQ(component->setActive(1), vst::kResultOk);
        EXPECT_EQ(processor->setProcessing(1), vst::kResultOk);

        // Without a render the instance passes the host's audio through.
        std::vector<float> in_l(512), in_r(512), out_l(512), out_r(512);
        float* ins[2] = {in_l.data(), in_r.data()};
        float* outs[2] = {out_l.data(), out_r.data()};
        vst::AudioBusBuffers in_bus{2, 0, {ins}};
        vst::AudioBusBuffers out_bus{2, 0, {outs}};
        vst::ProcessContext context{};
        // The flags say which context fields hold values; without the last two a plug-in has to
        // ignore the tempo and the musical time.
        context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
        context.sampleRate = 44100.0;
        context.tempo = 100.0;
        // The largest difference between output and input over both channels and all blocks, so
        // one check after the loop covers 8 x 512 = 4096 frames.
        double worst = 0.0;
        for (int block = 0; block < 8; ++block) {
            for (std::size_t i = 0; i < 512; ++i) {
                // Time follows the running sample index, so the sine goes on smoothly from block
                // to block: block 1 starts at 512 / 44100, about 0.0116 s.
                const double t = static_cast<double>(block * 512 + static_cast<int>(i)) / 44100.0;
                in_l[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * t));
                // The right channel is the left one inverted, so swapped channels would show as a
                // difference, and channels mixed together would cancel to silence.
                in_r[i] = -in_l[i];
            }
            context.projectTimeSamples = block * 512;
            // Samples to seconds to quarter notes at 100 beats a minute: block 1 gives 512 / 44100
            // * 100 / 60, about 0.0194.
            context.projectTimeMusic = context.projectTimeSamples / 44100.0 * 100.0 / 60.0;
            vst::ProcessData data{};
            data.processMode = vst::kRealtime;
            data.symbolicSampleSize = vst::kSample32;
            data.numSamples = 512;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &in_bus;
            data.outputs = &out_bus;
            data.processContext = &context;
            ASSERT_EQ(processor->process(&data), vst::kResultOk);
            for (std::size_t i = 0; i < 512; ++i) {
                worst = std::max({worst, std::abs(double(out_l[i]) - in_l[i]), std::abs(double(out_r[i]) - in_r[i])});
            }
        }
        EXPECT_LT(worst, 1e-6);
        EXPECT_EQ(processor->setProcessing(0), vst::kResultOk);
        EXPECT_EQ(component->setActive(0), vst::kResultOk);

        // State: saved, garbage refused with the project kept, restored.
        MemoryStream saved;
        ASSERT_EQ(component->getState(&saved), vst::kResultOk);
        EXPECT_FALSE(saved.bytes.empty());
        MemoryStream garbage;
        // A thousand equal bytes stand for a stream that is no project.
        garbage.bytes.assign(1000, 0x5A);
        EXPECT_EQ(component->setState(&garbage), vst::kResultFalse);
        MemoryStream after;
        ASSERT_EQ(component->getState(&after), vst::kResultOk);
        // Byte equality shows that the refused load changed nothing. It relies on saving the same
        // project twice giving the same bytes.
        EXPECT_EQ(after.bytes, saved.bytes);
        // `setState` reads from the cursor on, so the stream has to stand at its start.
        saved.cursor = 0;
        EXPECT_EQ(component->setState(&saved), vst::kResultOk);

        // Every reference goes back before ModuleExit is called, and the library is unloaded only
        // after that, at the end of the block.
        processor->release();
        EXPECT_EQ(component->terminate(), vst::kResultOk);
        component->release();
        factory->release();
        EXPECT_TRUE(module_exit());
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

TEST(Vst3Module, OwnHostOpensTheEditorInsideItsWindowOnAVirtualDisplay) {
    // Declared before everything else so that the parent window outlives the view embedded in it.
    zandrel_vocrest_testing::XParentWindow host(1200, 760);
    ASSERT_TRUE(host.ok()) << "Xvfb did not start (install it with scripts/install-deps)";
    const std::filesystem::path home = private_home("zv-vst3-editor-");
    {
        Library library;
        ASSERT_NE(library.handle, nullptr) << ::dlerror();
        auto* get_factory = library.entry<vst::IPluginFactory*()>("GetPluginFactory");
        vst::IPluginFactory* factory = get_factory();
        vst::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), vst::kResultOk);
        vst::IEditController* controller = nullptr;
        // The audio module's class identifier also serves for the controller, because one plug-in
        // object carries both interfaces; no separate controller class exists to ask for.
        ASSERT_EQ(factory->createInstance(info.cid, reinterpret_cast<const char*>(vst::IEditController_iid.data()),
                                          reinterpret_cast<void**>(&controller)),
                  vst::kResultOk);
        controller->initialize(nullptr);
        vst::IPlugView* view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        zandrel_vocrest_vst3::test::HostFrame frame;
        // The frame has to be in place before `attached`, which registers the editor's timer with
        // it, as the timer count below checks.
        view->setFrame(&frame);
        ::setenv("ZANDREL_VOCREST_GUI_TRACE", "1", 1);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst::kResultOk);
        ASSERT_EQ(view->attached(host.handle(), "X11EmbedWindowID"), vst::kResultOk);
        // Attaching must leave exactly one child window in the host's window and one timer in its
        // run loop.
        EXPECT_EQ(host.children().size(), 1u);
        ASSERT_EQ(frame.timers.size(), 1u);
        // The editor draws from the host's run loop, which nobody but this loop turns: five turns
        // with 40 ms after each give it 200 ms to show its first frame.
        for (int i = 0; i < 5; ++i) {
            frame.turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_EQ(view->removed(), vst::kResultOk);
        // Capturing ends only after `removed`, so the text covers the whole time the view was
        // attached. It is shown when the search below fails.
        const std::string trace = ::testing::internal::GetCapturedStderr();
        ::unsetenv("ZANDREL_VOCREST_GUI_TRACE");
        EXPECT_NE(trace.find("zandrel-vocrest gui: first frame\n"), std::string::npos) << trace;   // drawn by the run loop
        // After `removed` the host may destroy its window and stop its loop, so neither a child
        // window nor a timer may be left behind.
        EXPECT_TRUE(host.children().empty());
        EXPECT_TRUE(frame.timers.empty());
        view->release();
        controller->release();
        factory->release();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

const std::filesystem::path ardour_folder = "/usr/lib/ardour7";

// Ardour's programs run with `home` as the home folder, no usage statistics, the instance
// registry there and the trace file `trace`.
std::string ardour_environment(const std::filesystem::path& home, const std::filesystem::path& trace) {
    // The result is the start of a shell command and ends in a space, so the program's name can
    // follow directly. The variables apply to that program and what it starts, and this process's
    // environment stays as it is; `&&` keeps the program from running when the folder can't be
    // entered.
    return "cd " + quoted(home.string()) + " && HOME=" + quoted(home.string()) + " XDG_CACHE_HOME=" +
           quoted((home / ".cache").string()) + " ZANDREL_VOCREST_TELEMETRY=0 ZANDREL_VOCREST_INSTANCE_DIR=" +
           quoted((home / "instances").string()) + " ZANDREL_VOCREST_TRANSFER_DIR=" + quoted((home / "transfers").string()) +
           " ZANDREL_VOCREST_ARA_TRACE=" + quoted(trace.string()) + " ";
}

// Ardour's scanner on the bundle: its output (it writes its cache file under `home` too).
std::string ardour_scan(const std::filesystem::path& home, const std::filesystem::path& bundle) {
    const std::filesystem::path scanner = ardour_folder / "ardour-vst3-scanner";
    // The scan writes its trace to a file of its own, so the session's trace holds the session's
    // lines only. The library path lets the scanner find Ardour's own libraries, and error output
    // is merged into the result.
    return run(ardour_environment(home, home / "scan-trace.txt") + "LD_LIBRARY_PATH=" + quoted(ardour_folder.string()) +
               " " + quoted(scanner.string()) + " -v -f " + quoted(bundle.string()) + " 2>&1");
}

// A file that can't be opened gives an empty text, so a trace that was never written shows up as a
// failed search in the caller.
std::string read_file(const std::filesystem::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::array<char, 4096> buffer{};
        std::size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) text.append(buffer.data(), n);
        std::fclose(f);
    }
    return text;
}

TEST(Vst3Module, ArdourScannerListsTheAudioModuleClass) {
#ifdef ZANDREL_VOCREST_SANITIZED
    GTEST_SKIP() << "the host's scanner cannot load a library built with AddressSanitizer";
#endif
    ASSERT_TRUE(std::filesystem::exists(ardour_folder / "ardour-vst3-scanner")) << "scripts/install-deps installs ardour";
    const std::filesystem::path home = fresh_folder("zv-vst3-scan-");
    const std::string output = ardour_scan(home, ZANDREL_VOCREST_VST3_BUNDLE);
    std::string cache;
    // The cache file is looked for by extension anywhere under `home`, so the test doesn't depend
    // on the folder the scanner chooses. Several matches are joined.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.is_regular_file() && entry.path().extension() == ".v3i") cache += read_file(entry.path());
    }
    // The names may stand in the printed report or in the cache file; either is enough.
    const std::string all = output + cache;
    EXPECT_NE(all.find("Zandrel - Vocrest"), std::string::npos) << output;
    EXPECT_NE(all.find("Audio Module Class"), std::string::npos) << output;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

TEST(Vst3Module, HeadlessArdourSessionProcessesSavesAndRestoresTheInstance) {
#ifdef ZANDREL_VOCREST_SANITIZED
    GTEST_SKIP() << "the host cannot load a library built with AddressSanitizer";
#endif
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/ardour7-lua")) << "scripts/install-deps installs ardour";
    const std::filesystem::path home = fresh_folder("zv-vst3-ardour-");
    std::filesystem::create_directory(home / ".vst3");
    // Ardour finds VST 3 bundles in ~/.vst3 once its scanner has cached them.
    const std::filesystem::path bundle = home / ".vst3" / "Zandrel - Vocrest.vst3";
    // A link puts the built bundle into the private home folder without a copy, and the scan and
    // the session both meet it there.
    std::filesystem::create_directory_symlink(ZANDREL_VOCREST_VST3_BUNDLE, bundle);
    // The scanner's report goes with every failure below: without its cache entry the session
    // finds no plug-in.
    const std::string scan = ardour_scan(home, bundle);
    const std::filesystem::path trace = home / "trace.txt";
    // `timeout` ends a session that hangs after 120 seconds; the missing "done 1" then fails the
    // test instead of blocking the run. The script gets the folder for its session as its
    // argument.
    const std::string output = run(ardour_environment(home, trace) + "timeout 120 /usr/bin/ardour7-lua " +
                                   quoted(std::string(ZANDREL_VOCREST_SOURCE_DIR_MODULE) + "/tests/data/ardour_session.lua") +
                                   " " + quoted((home / "session").string()) + " 2>&1");
    const std::string lines = read_file(trace);
    EXPECT_NE(output.find("restored Zandrel - Vocrest"), std::string::npos) << output << "\nthe scanner:\n" << scan;
    EXPECT_NE(output.find("done 1"), std::string::npos) << output;
    // The line feed in the searched text ends the number, so a rate such as 480000 would not
    // match.
    EXPECT_NE(lines.find(" setupProcessing mode=0 rate=48000\n"), std::string::npos) << lines;
    // The first instance processed while the transport rolled; the second got its state.
    unsigned long most_playing = 0;
    // The group takes the count of playing blocks: " deactivate blocks=120 playing_blocks=45 "
    // gives 45.
    const std::regex deactivate(" deactivate blocks=[0-9]+ playing_blocks=([0-9]+) ");
    for (auto it = std::sregex_iterator(lines.begin(), lines.end(), deactivate); it != std::sregex_iterator(); ++it) {
        // The trace may hold several deactivations, some of an instance that never played, so the
        // largest count decides.
        most_playing = std::max(most_playing, std::stoul((*it)[1].str()));
    }
    EXPECT_GT(most_playing, 0u) << lines;
    const auto state = lines.find(" setState ");
    ASSERT_NE(state, std::string::npos) << lines;
    // " setState " is 10 characters long, so the number starts at `state + 10`, and `stoul` stops
    // at the first character that is no digit. The assertion above has to come first: with nothing
    // found, the offset would be meaningless.
    EXPECT_GT(std::stoul(lines.substr(state + 10)), 0u) << lines;
    EXPECT_NE(lines.find("library pinned in memory: true\n"), std::string::npos) << lines;
    // ModuleExit passes `trace` on to the library's exit, so this line shows that the exit was
    // reached in a real host and that the threads had ended by then.
    EXPECT_NE(lines.find("library exit: detection threads ended=true"), std::string::npos) << lines;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}
