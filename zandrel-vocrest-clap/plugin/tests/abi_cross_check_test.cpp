// Our declarations against Debian's independent C declaration of the same records (as the
// dpf-source package ships it): every size and offset the two both declare must agree.
#include <gtest/gtest.h>

#include "zandrel_vocrest_clap/abi.h"

#ifdef ZANDREL_VOCREST_HAVE_DPF_CLAP
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>

namespace ours = zandrel_vocrest_clap::abi;

// Size and alignment are compared at compile time, so a mismatch stops the build and names the
// record. `a` is looked up in our namespace, `b` is the C type.
#define SAME_SIZE(a, b) static_assert(sizeof(ours::a) == sizeof(b) && alignof(ours::a) == alignof(b), #a)
// The two field names are separate arguments, so ours may differ from the C one. The message joins
// record and field, as in "Process.transport".
#define SAME_OFFSET(a, b, ours_field, their_field) \
    static_assert(offsetof(ours::a, ours_field) == offsetof(b, their_field), #a "." #ours_field)

SAME_SIZE(Version, clap_version_t);
SAME_SIZE(PluginEntry, clap_plugin_entry_t);
// Function pointers share one size, so swapping `deinit` and `get_factory` would leave the
// record's size unchanged; only the offsets catch such a swap.
SAME_OFFSET(PluginEntry, clap_plugin_entry_t, init, init);
SAME_OFFSET(PluginEntry, clap_plugin_entry_t, deinit, deinit);
SAME_OFFSET(PluginEntry, clap_plugin_entry_t, get_factory, get_factory);
SAME_SIZE(PluginDescriptor, clap_plugin_descriptor_t);
// `id`, `version` and `features` are all pointers, so their order too is invisible to the size
// check.
SAME_OFFSET(PluginDescriptor, clap_plugin_descriptor_t, id, id);
SAME_OFFSET(PluginDescriptor, clap_plugin_descriptor_t, version, version);
SAME_OFFSET(PluginDescriptor, clap_plugin_descriptor_t, features, features);
SAME_SIZE(PluginFactory, clap_plugin_factory_t);
SAME_OFFSET(PluginFactory, clap_plugin_factory_t, create_plugin, create_plugin);
SAME_SIZE(Host, clap_host_t);
// A host fills this record and the plug-in calls through it, so a shifted member would make the
// plug-in call the wrong function.
SAME_OFFSET(Host, clap_host_t, host_data, host_data);
SAME_OFFSET(Host, clap_host_t, get_extension, get_extension);
SAME_OFFSET(Host, clap_host_t, request_callback, request_callback);
SAME_SIZE(Plugin, clap_plugin_t);
// Here the direction is reversed: the host calls through the record that the plug-in fills.
SAME_OFFSET(Plugin, clap_plugin_t, plugin_data, plugin_data);
SAME_OFFSET(Plugin, clap_plugin_t, activate, activate);
SAME_OFFSET(Plugin, clap_plugin_t, process, process);
SAME_OFFSET(Plugin, clap_plugin_t, get_extension, get_extension);
SAME_OFFSET(Plugin, clap_plugin_t, on_main_thread, on_main_thread);
// Event headers are checked before the transport event, whose layout in CLAP begins with one; an
// error in the header would therefore shift the transport fields as well.
SAME_SIZE(EventHeader, clap_event_header_t);
SAME_OFFSET(EventHeader, clap_event_header_t, type, type);
SAME_OFFSET(EventHeader, clap_event_header_t, flags, flags);
SAME_SIZE(EventTransport, clap_event_transport_t);
// The flags say which of the following fields are valid, and `transport_of` reads positions, tempo
// and loop bounds from them. Beat and second positions are both 64-bit, so a swap would compile
// and merely give wrong times.
SAME_OFFSET(EventTransport, clap_event_transport_t, flags, flags);
SAME_OFFSET(EventTransport, clap_event_transport_t, song_pos_beats, song_pos_beats);
SAME_OFFSET(EventTransport, clap_event_transport_t, song_pos_seconds, song_pos_seconds);
SAME_OFFSET(EventTransport, clap_event_transport_t, tempo, tempo);
SAME_OFFSET(EventTransport, clap_event_transport_t, loop_start_beats, loop_start_beats);
SAME_OFFSET(EventTransport, clap_event_transport_t, loop_end_beats, loop_end_beats);
SAME_OFFSET(EventTransport, clap_event_transport_t, bar_number, bar_number);
SAME_OFFSET(EventTransport, clap_event_transport_t, tsig_denom, tsig_denom);
// The event lists are compared by size and alignment alone: a pointer too many or too few shows up
// here.
SAME_SIZE(InputEvents, clap_input_events_t);
SAME_SIZE(OutputEvents, clap_output_events_t);
SAME_SIZE(AudioBuffer, clap_audio_buffer_t);
SAME_OFFSET(AudioBuffer, clap_audio_buffer_t, channel_count, channel_count);
SAME_OFFSET(AudioBuffer, clap_audio_buffer_t, constant_mask, constant_mask);
SAME_SIZE(Process, clap_process_t);
SAME_OFFSET(Process, clap_process_t, frames_count, frames_count);
SAME_OFFSET(Process, clap_process_t, transport, transport);
SAME_OFFSET(Process, clap_process_t, audio_inputs, audio_inputs);
SAME_OFFSET(Process, clap_process_t, audio_outputs, audio_outputs);
// The two counts are neighbours of the same type, so their offsets are needed to tell them apart.
SAME_OFFSET(Process, clap_process_t, audio_inputs_count, audio_inputs_count);
SAME_OFFSET(Process, clap_process_t, audio_outputs_count, audio_outputs_count);
SAME_OFFSET(Process, clap_process_t, in_events, in_events);
SAME_OFFSET(Process, clap_process_t, out_events, out_events);
SAME_SIZE(IStream, clap_istream_t);
SAME_SIZE(OStream, clap_ostream_t);
SAME_SIZE(PluginState, clap_plugin_state_t);
// The record holds two function pointers, `save` and `load`; fixing the place of `load` fixes that
// of `save` too.
SAME_OFFSET(PluginState, clap_plugin_state_t, load, load);
SAME_SIZE(Window, clap_window_t);
// `x11` is one member of a union of window handles, so this offset holds for the union as a whole.
SAME_OFFSET(Window, clap_window_t, x11, x11);
SAME_SIZE(GuiResizeHints, clap_gui_resize_hints_t);
SAME_OFFSET(GuiResizeHints, clap_gui_resize_hints_t, aspect_ratio_width, aspect_ratio_width);
SAME_OFFSET(GuiResizeHints, clap_gui_resize_hints_t, aspect_ratio_height, aspect_ratio_height);
SAME_SIZE(PluginGui, clap_plugin_gui_t);
SAME_OFFSET(PluginGui, clap_plugin_gui_t, get_size, get_size);
SAME_OFFSET(PluginGui, clap_plugin_gui_t, set_parent, set_parent);
SAME_OFFSET(PluginGui, clap_plugin_gui_t, hide, hide);
SAME_SIZE(PluginTimerSupport, clap_plugin_timer_support_t);
SAME_SIZE(HostTimerSupport, clap_host_timer_support_t);
SAME_SIZE(PluginLatency, clap_plugin_latency_t);
SAME_SIZE(AudioPortInfo, clap_audio_port_info_t);
// In CLAP the fixed-size name array lies before `flags`, so this offset also depends on the name
// length that the test below compares.
SAME_OFFSET(AudioPortInfo, clap_audio_port_info_t, flags, flags);
SAME_OFFSET(AudioPortInfo, clap_audio_port_info_t, channel_count, channel_count);
SAME_OFFSET(AudioPortInfo, clap_audio_port_info_t, port_type, port_type);
SAME_OFFSET(AudioPortInfo, clap_audio_port_info_t, in_place_pair, in_place_pair);
SAME_SIZE(PluginAudioPorts, clap_plugin_audio_ports_t);

// Values are compared at run time, since layout checks say nothing about ids and flags. The ids
// are compared as text, because the two declarations hold their strings at different addresses.
TEST(ClapAbi, ConstantsAgreeWithTheIndependentDeclaration) {
    EXPECT_STREQ(ours::plugin_factory_id, CLAP_PLUGIN_FACTORY_ID);
    EXPECT_STREQ(ours::ext_state, CLAP_EXT_STATE);
    EXPECT_STREQ(ours::ext_gui, CLAP_EXT_GUI);
    EXPECT_STREQ(ours::window_api_x11, CLAP_WINDOW_API_X11);
    EXPECT_STREQ(ours::ext_latency, CLAP_EXT_LATENCY);
    EXPECT_STREQ(ours::ext_audio_ports, CLAP_EXT_AUDIO_PORTS);
    EXPECT_STREQ(ours::ext_timer_support, CLAP_EXT_TIMER_SUPPORT);
    EXPECT_STREQ(ours::port_mono, CLAP_PORT_MONO);
    EXPECT_STREQ(ours::port_stereo, CLAP_PORT_STEREO);
    EXPECT_EQ(ours::audio_port_is_main, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ(ours::process_continue, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(ours::event_transport, CLAP_EVENT_TRANSPORT);
    // Our side has one factor for beats and seconds alike, so it must equal both of the C macros;
    // if they ever differed, one of these two lines would fail.
    EXPECT_EQ(ours::time_factor, static_cast<double>(CLAP_BEATTIME_FACTOR));
    EXPECT_EQ(ours::time_factor, static_cast<double>(CLAP_SECTIME_FACTOR));
    EXPECT_EQ(ours::transport_has_tempo, CLAP_TRANSPORT_HAS_TEMPO);
    EXPECT_EQ(ours::transport_has_beats_timeline, CLAP_TRANSPORT_HAS_BEATS_TIMELINE);
    EXPECT_EQ(ours::transport_has_seconds_timeline, CLAP_TRANSPORT_HAS_SECONDS_TIMELINE);
    EXPECT_EQ(ours::transport_is_playing, CLAP_TRANSPORT_IS_PLAYING);
    EXPECT_EQ(ours::transport_is_loop_active, CLAP_TRANSPORT_IS_LOOP_ACTIVE);
    EXPECT_EQ(ours::name_size, static_cast<std::size_t>(CLAP_NAME_SIZE));
    // The independent declaration is an older minor version of the same ABI.
    EXPECT_EQ(ours::version.major, static_cast<std::uint32_t>(CLAP_VERSION_MAJOR));
}
#else
// The same test name is kept without the C headers, so a run reports the check as skipped instead
// of silently lacking it. The compile-time checks above are left out in this case too.
TEST(ClapAbi, ConstantsAgreeWithTheIndependentDeclaration) {
    GTEST_SKIP() << "dpf-source is not installed (scripts/install-deps installs it)";
}
#endif
