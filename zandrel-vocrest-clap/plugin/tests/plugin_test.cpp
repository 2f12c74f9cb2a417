// The entry, the factory and one instance driven through the plug-in record and its
// extensions alone, as a host drives them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "zandrel_vocrest_clap/plugin.h"
#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_testing/plugin_folders.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_clap {
namespace {

// Private folders and no usage statistics for the instances of this process.
class ClapPlugin : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the private folders are in place before
    // any instance is created.
    static void SetUpTestSuite() {
        home_ = zandrel_vocrest_testing::fresh_folder("zv-clap-plugin");
        zandrel_vocrest_testing::use_private_plugin_folders(home_);
    }
    // The `error_code` overload keeps a failed removal from throwing; leftovers in a temporary
    // folder do not fail the suite.
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // The plug-in is given the address of `host_`, so a test that needs other host functions must
    // set them before calling this. The caller owns the result and must end it with `destroy`,
    // while the fixture still exists.
    const abi::Plugin* create(const char* id = "com.orvanti.zandrel-vocrest") {
        return factory().create_plugin(&factory(), &host_, id);
    }
    // The cast is unchecked: `Extension` must be the record that belongs to `id`. A null answer
    // stays null, so a caller that is unsure must test it before use.
    template <typename Extension>
    static const Extension* extension(const abi::Plugin* plugin, const char* id) {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    // The last four members are the host's functions, `get_extension` first and `request_callback`
    // last. They are null here, so the plug-in also has to work with a host that offers none of
    // them.
    abi::Host host_{abi::version, nullptr, "test host", "", "", "1", nullptr, nullptr, nullptr, nullptr};
    static inline std::filesystem::path home_;
};

using Bytes = test::MemoryStream;

TEST_F(ClapPlugin, EntryFactoryAndDescriptorAnswerOnlyTheirExactIds) {
    EXPECT_EQ(entry_factory("clap.plugin-factory"), &factory());
    // Both ARA ids must lead to a usable table. Index 0 is its one entry and index 1, just past
    // the count, has to answer null.
    for (const char* id : {"org.ara-audio.ara.factory/2", "org.ara-audio.ara.factory.draft/2"}) {
        const auto* ara = static_cast<const abi::AraFactoryTable*>(entry_factory(id));
        ASSERT_NE(ara, nullptr) << id;
        EXPECT_EQ(ara->get_factory_count(ara), 1u);
        EXPECT_NE(ara->get_ara_factory(ara, 0), nullptr);
        EXPECT_EQ(ara->get_ara_factory(ara, 1), nullptr);
        EXPECT_STREQ(ara->get_plugin_id(ara, 0), "com.orvanti.zandrel-vocrest");
        EXPECT_EQ(ara->get_plugin_id(ara, 1), nullptr);
    }
    // Near misses: one character too many, one too few, an empty id and another version number.
    // They would catch a comparison by prefix.
    for (const char* id : {"clap.plugin-factory2", "clap.plugin-factor", "", "org.ara-audio.ara.factory/3"}) {
        EXPECT_EQ(entry_factory(id), nullptr) << id;
    }
    EXPECT_EQ(entry_factory(nullptr), nullptr);
    EXPECT_EQ(factory().get_plugin_count(&factory()), 1u);
    EXPECT_EQ(factory().get_plugin_descriptor(&factory(), 1), nullptr);
    const abi::PluginDescriptor* d = factory().get_plugin_descriptor(&factory(), 0);
    ASSERT_EQ(d, &descriptor());
    // Folds the three version parts into one number: 1 * 100 + 2 * 10 + 2 = 122 for version 1.2.2.
    EXPECT_EQ(d->clap_version.major * 100 + d->clap_version.minor * 10 + d->clap_version.revision, 122u);
    EXPECT_STREQ(d->id, "com.orvanti.zandrel-vocrest");
    EXPECT_STREQ(d->name, "Zandrel - Vocrest");
    EXPECT_EQ(std::string(d->version), std::string(zandrel_vocrest_math::version::number));   // the programs' version
    EXPECT_STREQ(d->description, "Note based pitch and time editing.");
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "pitch-correction");
    EXPECT_STREQ(d->features[2], "ara:supported");
    // The feature list carries no count; the null entry is what ends it for a host walking the
    // array.
    EXPECT_EQ(d->features[3], nullptr);
    for (const char* id : {"com.orvanti.zandrel-vocrest2", "com.orvanti.zandrel-vocres", ""}) {
        EXPECT_EQ(create(id), nullptr) << id;
    }
    EXPECT_EQ(create(nullptr), nullptr);
}

TEST_F(ClapPlugin, DeinitShutsThePoolDownAtTheLastMatchingInitOnly) {
    // Counts are compared with this starting value. The unmatched `entry_deinit` that follows
    // leaves it alone only if no init is outstanding when the test starts.
    const std::uint32_t before = entry_users();
    entry_deinit();   // without an init: nothing, no wrap-around
    EXPECT_EQ(entry_users(), before);
    EXPECT_TRUE(entry_init("/some/path.clap"));
    EXPECT_TRUE(entry_init(nullptr));
    // Two inits made the count `before + 2`; the first deinit takes it to `before + 1`, so the
    // entry still has a user.
    entry_deinit();
    EXPECT_EQ(entry_users(), before + 1);
    entry_deinit();
    EXPECT_EQ(entry_users(), before);
}

TEST_F(ClapPlugin, ExtensionsAnswerTheirExactIds) {
    // `init` is not called in this test: the extensions, port layouts and window sizes must
    // already answer on an instance that was only created.
    const abi::Plugin* plugin = create();
    ASSERT_NE(plugin, nullptr);
    for (const char* id : {"clap.gui", "clap.state", "clap.render", "clap.latency", "clap.audio-ports",
                           "clap.audio-ports-config", "clap.timer-support", "clap.posix-fd-support"}) {
        EXPECT_NE(plugin->get_extension(plugin, id), nullptr) << id;
    }
    // The final and the draft id must give the very same record, not just two that behave alike.
    EXPECT_EQ(plugin->get_extension(plugin, "clap.track-info/1"), plugin->get_extension(plugin, "clap.track-info.draft/1"));
    EXPECT_NE(plugin->get_extension(plugin, "clap.track-info/1"), nullptr);
    // Covers a longer id, a shorter one, different case, an extension that is not offered and the
    // empty string.
    for (const char* id : {"clap.gui2", "clap.stat", "Clap.state", "clap.params", ""}) {
        EXPECT_EQ(plugin->get_extension(plugin, id), nullptr) << id;
    }

    const auto* ports = extension<abi::PluginAudioPorts>(plugin, "clap.audio-ports");
    const auto* configs = extension<abi::PluginAudioPortsConfig>(plugin, "clap.audio-ports-config");
    abi::AudioPortInfo info{};
    // The third argument selects the direction: true asks for input ports, false for output ports.
    // Each side has just port 0, so index 1 fails below.
    ASSERT_TRUE(ports->get(plugin, 0, true, &info));
    EXPECT_STREQ(info.name, "Input");
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    EXPECT_EQ(info.flags, abi::audio_port_is_main);
    EXPECT_FALSE(ports->get(plugin, 1, false, &info));
    EXPECT_EQ(configs->count(plugin), 2u);
    abi::AudioPortsConfig config{};
    ASSERT_TRUE(configs->get(plugin, 1, &config));
    EXPECT_STREQ(config.name, "Mono");
    EXPECT_EQ(config.main_output_channel_count, 1u);
    EXPECT_FALSE(configs->get(plugin, 2, &config));
    // Two configurations exist, so index 2 is the first invalid one, and selecting it must be
    // refused.
    EXPECT_FALSE(configs->select(plugin, 2));
    // Selecting the mono configuration has to show in the port answers at once: the output that
    // follows reports one channel and the type "mono".
    ASSERT_TRUE(configs->select(plugin, 1));
    ASSERT_TRUE(ports->get(plugin, 0, false, &info));
    EXPECT_STREQ(info.name, "Output");
    EXPECT_EQ(info.channel_count, 1u);
    EXPECT_STREQ(info.port_type, "mono");

    const auto* gui = extension<abi::PluginGui>(plugin, "clap.gui");
    EXPECT_TRUE(gui->is_api_supported(plugin, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(plugin, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(plugin, "cocoa", false));
    EXPECT_FALSE(gui->set_scale(plugin, 2.0));
    std::uint32_t width = 100, height = 100;
    // The size is passed by pointer and corrected in place: 100 x 100 grows to the minimum of 400
    // x 300.
    ASSERT_TRUE(gui->adjust_size(plugin, &width, &height));
    EXPECT_EQ(width, 400u);
    EXPECT_EQ(height, 300u);
    // Width and height are limited separately: 10 is raised to 400, while 900 is already above the
    // minimum of 300 and stays.
    ASSERT_TRUE(gui->set_size(plugin, 10, 900));
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, 400u);
    EXPECT_EQ(height, 900u);
    // The API name is right but the window handle is zero, so the refusal must come from the
    // handle and not from the name.
    const abi::Window no_window{"x11", {}};
    EXPECT_FALSE(gui->set_parent(plugin, &no_window));
    EXPECT_FALSE(gui->set_parent(plugin, nullptr));
    EXPECT_EQ(extension<abi::PluginLatency>(plugin, "clap.latency")->get(plugin), 0u);
    plugin->destroy(plugin);
}

TEST_F(ClapPlugin, ProcessesBlocksInPlaceAndRoundTripsItsState) {
    const abi::Plugin* plugin = create();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->init(plugin));   // a second init starts nothing new
    // The CLAP call order is init, activate, start_processing, process; further down,
    // stop_processing and deactivate undo it in reverse. The block size may range from 1 to 512
    // frames.
    ASSERT_TRUE(plugin->activate(plugin, 44100.0, 1, 512));
    ASSERT_TRUE(plugin->start_processing(plugin));

    // In place, with and without a transport, and the blocks that touch nothing.
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    // Holds 32-bit channel pointers and no 64-bit ones, with two channels, no latency and no
    // constant channels.
    abi::AudioBuffer port{channels, nullptr, 2, 0, 0};
    abi::EventTransport transport{};
    transport.flags = abi::transport_has_tempo | abi::transport_is_playing | abi::transport_has_seconds_timeline;
    transport.tempo = 100.0;
    // The same `port` serves as input and output, so the plug-in reads from and writes to the same
    // memory.
    abi::Process process{0, 512, nullptr, &port, &port, 1, 1, nullptr, nullptr};
    for (int block = 0; block < 6; ++block) {
        // Adding `block * 512` continues the sine across blocks: block 1 starts at sample 512,
        // where block 0 stopped. The buffers are refilled each time because processing works in
        // place.
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = std::sin(0.01f * static_cast<float>(i + block * 512));
        process.transport = block % 2 == 0 ? nullptr : &transport;
        EXPECT_EQ(plugin->process(plugin, &process), abi::process_continue);
        EXPECT_TRUE(std::isfinite(left[100]));
    }
    // A block of zero frames is legal and must still answer `process_continue`.
    abi::Process empty{0, 0, nullptr, &port, &port, 1, 1, nullptr, nullptr};
    EXPECT_EQ(plugin->process(plugin, &empty), abi::process_continue);
    abi::Process no_output{0, 512, nullptr, &port, nullptr, 1, 0, nullptr, nullptr};
    // A marker value: with no output port the plug-in has nowhere to write, so the input sample
    // must still be 7 afterwards.
    left[0] = 7.0f;
    EXPECT_EQ(plugin->process(plugin, &no_output), abi::process_continue);
    EXPECT_EQ(left[0], 7.0f);
    // An output without any input must also be processed without reading a missing port.
    abi::Process no_input{0, 512, nullptr, nullptr, &port, 0, 1, nullptr, nullptr};
    EXPECT_EQ(plugin->process(plugin, &no_input), abi::process_continue);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);

    const auto* render = extension<abi::PluginRender>(plugin, "clap.render");
    EXPECT_FALSE(render->has_hard_realtime_requirement(plugin));
    EXPECT_TRUE(render->set(plugin, abi::render_offline));

    const auto* state = extension<abi::PluginState>(plugin, "clap.state");
    Bytes saved;
    ASSERT_TRUE(state->save(plugin, &saved.out));
    ASSERT_GE(saved.data.size(), 8u);
    std::uint64_t length = 0;
    // Rebuilds the length from the lowest byte up, the reverse of how `state::write` lays it out,
    // and checks that it counts the payload without its own eight bytes.
    for (int i = 0; i < 8; ++i) length |= std::uint64_t{saved.data[i]} << (8 * i);
    EXPECT_EQ(length, saved.data.size() - 8);
    EXPECT_TRUE(state->load(plugin, &saved.in));

    Bytes cut;
    // One byte is missing from the end while the length still claims it, so the load has to notice
    // the early end.
    cut.data.assign(saved.data.begin(), saved.data.end() - 1);
    EXPECT_FALSE(state->load(plugin, &cut.in));
    Bytes garbage;
    // The length says 3 and three bytes follow, so the framing is complete; the load must fail on
    // the content instead.
    garbage.data = {3, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'};
    EXPECT_FALSE(state->load(plugin, &garbage.in));
    EXPECT_FALSE(state->save(plugin, nullptr));
    // A write that takes 0 bytes makes no progress. It has to count as a failure, since retrying
    // it would loop forever.
    abi::OStream failing{nullptr, [](const abi::OStream*, const void*, std::uint64_t) -> std::int64_t { return 0; }};
    EXPECT_FALSE(state->save(plugin, &failing));
    plugin->destroy(plugin);
}

TEST_F(ClapPlugin, ReadsTheHostsTrackNameThroughEitherTrackInfoId) {
    // The host answers only the draft id; the plug-in asks for both, in order.
    static std::vector<std::string> asked;
    host_.get_extension = [](const abi::Host*, const char* id) -> const void* {
        asked.emplace_back(id);
        static const abi::HostTrackInfo info{[](const abi::Host*, abi::TrackInfo* track) {
            track->flags = abi::track_info_has_track_name;
            // The byte 0xFF never occurs in valid UTF-8, so `init` has to cope with a malformed
            // track name and still succeed.
            std::strcpy(track->name, "Lead \xff vocal");
            return true;
        }};
        return std::strcmp(id, "clap.track-info.draft/1") == 0 ? &info : nullptr;
    };
    const abi::Plugin* plugin = create();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "clap.track-info/1"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "clap.track-info.draft/1"), asked.end());
    plugin->destroy(plugin);
}

// A host that counts its main-thread call requests and its state extension's dirty marks.
struct CountingHost {
    // Atomic because the request may come from another thread than the test's. `dirty` is a plain
    // int, as it may be raised on the main thread alone. Both are static, since the callbacks
    // cannot capture, and neither is reset, so a further test using this host could not expect
    // counts from zero.
    static inline std::atomic<int> callbacks{0};
    static inline int dirty = 0;
    static inline const abi::HostState state{[](const abi::Host*) { ++dirty; }};
    abi::Host host{abi::version,
                   nullptr,
                   "counting host",
                   "",
                   "",
                   "1",
                   [](const abi::Host*, const char* id) -> const void* {
                       return std::strcmp(id, abi::ext_state) == 0 ? &state : nullptr;
                   },
                   nullptr,
                   nullptr,
                   [](const abi::Host*) { ++callbacks; }};
};

TEST_F(ClapPlugin, ARemoteEditMarksTheHostStateDirtyOnTheMainThread) {
    CountingHost counting;
    const abi::Plugin* plugin = factory().create_plugin(&factory(), &counting.host, "com.orvanti.zandrel-vocrest");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    // The instance is found through the registry and edited from outside, as a separate program
    // would do it, not through the plug-in record.
    const auto entry = zandrel_vocrest_commands::instance::find("any");
    ASSERT_TRUE(entry) << entry.error().text();
    const auto edit = zandrel_vocrest_commands::instance::send(*entry, "track.new", zandrel_vocrest_json::Value::object());
    ASSERT_TRUE(edit) << edit.error().text();
    // Checked right after `send` returns, so the callback must have been requested by the time the
    // sender has its answer.
    EXPECT_EQ(CountingHost::callbacks.load(), 1);
    EXPECT_EQ(CountingHost::dirty, 0);   // never off the host's main thread
    // The test plays the host's main thread here: this call is what turns the pending edit into a
    // dirty mark, and it clears the pending state so that the second call adds nothing.
    plugin->on_main_thread(plugin);
    EXPECT_EQ(CountingHost::dirty, 1);
    plugin->on_main_thread(plugin);   // nothing new since
    EXPECT_EQ(CountingHost::dirty, 1);
    ASSERT_TRUE(zandrel_vocrest_commands::instance::send(*entry, "track.list", zandrel_vocrest_json::Value::object()));
    EXPECT_EQ(CountingHost::callbacks.load(), 1);   // a read changes nothing
    plugin->destroy(plugin);
}

// A host whose `request_callback` does nothing (it never calls `on_main_thread`) but which
// offers timers on its main thread: the timer registered at `init` tells it of the edit.
struct SilentHost {
    static inline int dirty = 0;
    static inline std::vector<std::pair<abi::Id, std::uint32_t>> timers;   // id, period
    // Starts above zero so that the plug-in has to keep the id it was given rather than assume 0.
    static inline abi::Id next_id = 7;
    static inline const abi::HostState state{[](const abi::Host*) { ++dirty; }};
    static inline const abi::HostTimerSupport timer_support{
        [](const abi::Host*, std::uint32_t period, abi::Id* id) {
            *id = next_id++;
            timers.emplace_back(*id, period);
            return true;
        },
        [](const abi::Host*, abi::Id id) {
            // `std::erase_if` answers how many entries it removed, so this is true only for an id
            // that was registered.
            return std::erase_if(timers, [&](const auto& timer) { return timer.first == id; }) == 1;
        }};
    abi::Host host{abi::version,
                   nullptr,
                   "silent host",
                   "",
                   "",
                   "1",
                   [](const abi::Host*, const char* id) -> const void* {
                       if (std::strcmp(id, abi::ext_state) == 0) return &state;
                       if (std::strcmp(id, abi::ext_timer_support) == 0) return &timer_support;
                       return nullptr;
                   },
                   nullptr,
                   nullptr,
                   [](const abi::Host*) {}};
};

TEST_F(ClapPlugin, AHostThatNeverCallsBackHearsOfARemoteEditFromItsTimer) {
    SilentHost silent;
    const abi::Plugin* plugin = factory().create_plugin(&factory(), &silent.host, "com.orvanti.zandrel-vocrest");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_EQ(SilentHost::timers.size(), 1u);
    // The id and period are copied out of the list, so they stay valid after the timer is
    // unregistered.
    const auto [id, period] = SilentHost::timers.front();
    EXPECT_GT(period, 0u);
    const auto* timers = extension<abi::PluginTimerSupport>(plugin, abi::ext_timer_support);
    // No real timer runs in this test; each tick is delivered by hand. This first one shows that a
    // tick alone, without an edit, marks nothing.
    timers->on_timer(plugin, id);
    EXPECT_EQ(SilentHost::dirty, 0);   // nothing edited yet

    const auto entry = zandrel_vocrest_commands::instance::find("any");
    ASSERT_TRUE(entry) << entry.error().text();
    ASSERT_TRUE(zandrel_vocrest_commands::instance::send(*entry, "track.new", zandrel_vocrest_json::Value::object()));
    EXPECT_EQ(SilentHost::dirty, 0);   // never off the host's main thread
    // The tick does the work of `on_main_thread` for this host: the first one after the edit marks
    // the state once, the next finds nothing pending.
    timers->on_timer(plugin, id);
    EXPECT_EQ(SilentHost::dirty, 1);
    timers->on_timer(plugin, id);   // nothing new since
    EXPECT_EQ(SilentHost::dirty, 1);
    plugin->destroy(plugin);
    // `destroy` must unregister the timer, or the host would go on ticking an instance that no
    // longer exists.
    EXPECT_TRUE(SilentHost::timers.empty());
}

}  // namespace
}  // namespace zandrel_vocrest_clap

namespace zandrel_vocrest_clap {
namespace {

TEST(ClapTransport, FollowsTheHostsFlags) {
    using abi::time_factor;
    // Positions are fixed-point numbers, real value times `time_factor`: the song stands at 2
    // seconds and beat 4, and the loop runs from beat 2 to beat 8.
    abi::EventTransport event{};
    event.song_pos_seconds = static_cast<abi::SecTime>(2.0 * time_factor);
    event.song_pos_beats = static_cast<abi::BeatTime>(4.0 * time_factor);
    event.loop_start_beats = static_cast<abi::BeatTime>(2.0 * time_factor);
    event.loop_end_beats = static_cast<abi::BeatTime>(8.0 * time_factor);
    event.tempo = 60.0;
    const std::uint32_t tempo = abi::transport_has_tempo, beats = abi::transport_has_beats_timeline,
                        seconds = abi::transport_has_seconds_timeline, loop = abi::transport_is_loop_active,
                        playing = abi::transport_is_playing;
    // One set of flags and what `transport_of` must make of it. The event's fields stay the same
    // through the loop, so the flags alone cause every difference.
    struct Case {
        std::uint32_t flags;
        std::int64_t position;
        double tempo;
        bool cycle;
        bool playing;
    };
    // Without the tempo flag the host has no tempo (0), whatever the field holds.
    for (const Case c : {Case{0, 0, 0.0, false, false}, Case{seconds | playing, 96000, 0.0, false, true},
                         Case{tempo | seconds, 96000, 60.0, false, false}, Case{tempo | beats | seconds, 96000, 60.0, false, false},
                         Case{tempo | loop | seconds, 96000, 60.0, false, false}, Case{beats | loop | seconds, 96000, 0.0, false, false},
                         Case{tempo | beats | loop | seconds, 96000, 60.0, true, false}}) {
        event.flags = c.flags;
        // At 48000 frames per second, 2 seconds give position 96000. Of the sets tried, a cycle
        // comes out only for the one that has tempo, beats, loop and seconds together.
        const auto t = transport_of(&event, 48000.0, true);
        EXPECT_EQ(t.position, c.position) << c.flags;
        EXPECT_EQ(t.tempo, c.tempo) << c.flags;
        EXPECT_EQ(t.cycle, c.cycle) << c.flags;
        EXPECT_EQ(t.playing, c.playing) << c.flags;
        EXPECT_TRUE(t.offline);
        // At 60 BPM a beat lasts 48000 frames. From beat 4 at frame 96000, beat 2 lies at 96000 -
        // 2 * 48000 = 0 and beat 8 at 96000 + 4 * 48000 = 288000.
        if (c.cycle) {
            // Two beats before the position at 60 BPM, and four after.
            EXPECT_EQ(t.cycle_start, 96000 - 96000);
            EXPECT_EQ(t.cycle_end, 96000 + 192000);
        }
    }
    event.flags = tempo | beats | loop | seconds;
    // The tempo flag is set but the tempo is 0, so a beat has no finite length and the loop cannot
    // be turned into frames.
    event.tempo = 0.0;
    EXPECT_FALSE(transport_of(&event, 48000.0, false).cycle);
    event.song_pos_seconds = INT64_MAX;
    // The huge sample rate pushes the product far beyond 64 bits, where a plain conversion to an
    // integer would be undefined.
    EXPECT_EQ(transport_of(&event, 1e30, false).position, INT64_MAX);   // saturates
    // A host may pass no transport at all; everything then reads as stopped, at position 0 and
    // without a tempo.
    const auto none = transport_of(nullptr, 48000.0, false);
    EXPECT_EQ(none.tempo, 0.0);
    EXPECT_EQ(none.position, 0);
    EXPECT_FALSE(none.cycle || none.playing || none.offline);
}

}  // namespace
}  // namespace zandrel_vocrest_clap

namespace zandrel_vocrest_clap {
namespace {

TEST_F(ClapPlugin, NothingThrownInsideACallbackReachesTheHost) {
    // A host whose own functions throw (out of memory among them): every callback answers its
    // failed value instead.
    host_.get_extension = [](const abi::Host*, const char*) -> const void* { throw std::bad_alloc(); };
    const abi::Plugin* plugin = create();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->init(plugin));   // the track name is not read; the instance still starts
    const auto* state = extension<abi::PluginState>(plugin, "clap.state");
    const abi::IStream reading{nullptr, [](const abi::IStream*, void*, std::uint64_t) -> std::int64_t { throw std::bad_alloc(); }};
    const abi::OStream writing{nullptr,
                               [](const abi::OStream*, const void*, std::uint64_t) -> std::int64_t { throw std::runtime_error("disk"); }};
    EXPECT_FALSE(state->load(plugin, &reading));
    EXPECT_FALSE(state->save(plugin, &writing));
    const auto* track = extension<abi::PluginTrackInfo>(plugin, "clap.track-info/1");
    // This call and the GUI's `destroy` return nothing, so the check is simply that they come
    // back: an escaping exception would fail the test.
    track->changed(plugin);
    const auto* gui = extension<abi::PluginGui>(plugin, "clap.gui");
    gui->destroy(plugin);
    plugin->destroy(plugin);
}

}  // namespace
}  // namespace zandrel_vocrest_clap
