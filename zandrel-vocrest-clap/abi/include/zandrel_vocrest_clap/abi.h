// Our declaration of the CLAP records the plug-in library exchanges with a host: plain C
// records with natural alignment (entry, factory, descriptor, host, plug-in, process, events,
// streams and the extensions the plug-in offers or asks the host for). Sizes and offsets are
// fixed below for x86-64 Linux.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel_vocrest_clap::abi {

// Three 32-bit fields make 12 bytes with 4-byte alignment, so a record that puts a pointer right
// after its version gets 4 bytes of padding, and that pointer sits at offset 16.
struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
inline constexpr Version version{1, 2, 2};

// Names are stored inside the records, so this length is part of the layout: in AudioPortInfo the
// name starts at 4 and flags follow at 4 + 256 = 260. The terminating zero counts too, leaving 255
// bytes of text.
inline constexpr std::size_t name_size = 256;
inline constexpr std::size_t path_size = 1024;
using Id = std::uint32_t;
inline constexpr Id invalid_id = UINT32_MAX;

struct Host;
struct Plugin;

// The host calls init with the library's path first, get_factory after init has returned true, and
// deinit last. get_factory returns an untyped pointer, and the id passed in decides which record
// the caller casts it to. The order of members is binding, also for clap_entry, which fills them
// by position.
struct PluginEntry {
    Version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

struct PluginDescriptor {
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings closed by a null pointer, as it carries no count.
    const char* const* features;
};

inline constexpr const char* plugin_factory_id = "clap.plugin-factory";
// Each function takes the factory record itself as its first argument. Valid indexes run from 0 to
// get_plugin_count minus 1. create_plugin selects by the descriptor's id text, not by index, and
// the new instance still needs its init call.
struct PluginFactory {
    std::uint32_t (*get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, std::uint32_t index);
    const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};

struct Host {
    Version clap_version;
    // Belongs to the host, which uses it to get from this record back to its own object, as
    // TestHost::of does in the host test. The plug-in leaves it alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const Host* host, const char* extension_id);
    void (*request_restart)(const Host* host);
    void (*request_process)(const Host* host);
    void (*request_callback)(const Host* host);
};

// ---- events ------------------------------------------------------------------------------

struct EventHeader {
    // Bytes of the whole event including this header, so 104 for an EventTransport. It lets a
    // reader copy or skip an event whose type it does not know.
    std::uint32_t size;
    std::uint32_t time;
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};
// The meaning of a type number depends on its space, so a reader checks space_id before type, and
// both before casting the header to a larger record.
inline constexpr std::uint16_t core_event_space_id = 0;
inline constexpr std::uint16_t event_transport = 9;

/// Beat and second positions in fixed point: the value times 2^31.
using BeatTime = std::int64_t;
using SecTime = std::int64_t;
// One second is 2147483648 units, so 1.5 s is 3221225472, already too large for a signed 32-bit
// integer. To convert, multiply seconds or beats by the factor as a double, then cast to the
// 64-bit type.
inline constexpr double time_factor = 2147483648.0;

// The "has" bits tell which EventTransport fields may be read; without its bit a field holds
// nothing to rely on. The enum is unscoped so that bits combine directly: seconds timeline with
// playing is 4 | 16 = 20.
enum TransportFlags : std::uint32_t {
    transport_has_tempo = 1u << 0,
    transport_has_beats_timeline = 1u << 1,
    transport_has_seconds_timeline = 1u << 2,
    transport_has_time_signature = 1u << 3,
    transport_is_playing = 1u << 4,
    transport_is_recording = 1u << 5,
    transport_is_loop_active = 1u << 6,
    transport_is_within_pre_roll = 1u << 7,
};

// The header comes first so that a pointer to it can be cast to the full event. The flags at
// offset 16 hold TransportFlags and are separate from header.flags. Being 4 bytes wide, they are
// followed by 4 bytes of padding before the first 64-bit position at 24.
struct EventTransport {
    EventHeader header;
    std::uint32_t flags;
    BeatTime song_pos_beats;
    SecTime song_pos_seconds;
    double tempo;
    double tempo_inc;
    BeatTime loop_start_beats;
    BeatTime loop_end_beats;
    SecTime loop_start_seconds;
    SecTime loop_end_seconds;
    // A position in beats in the same fixed point as song_pos_beats, whereas bar_number is a plain
    // integer.
    BeatTime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

struct InputEvents {
    void* ctx;
    std::uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, std::uint32_t index);
};

struct OutputEvents {
    void* ctx;
    bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

// ---- process -----------------------------------------------------------------------------

struct AudioBuffer {
    // One pointer per channel, channel_count in all. A host supplies samples in one of the two
    // formats and may leave the other pointer null, as the host test does with data64.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // Bit n set means that channel n holds one value for the whole block. With left and right both
    // constant the mask is 1 | 2 = 3.
    std::uint64_t constant_mask;
};

using ProcessStatus = std::int32_t;
// Zero is the failure value here, so a status must be compared by name and not read like an
// errno-style result.
inline constexpr ProcessStatus process_error = 0;
inline constexpr ProcessStatus process_continue = 1;

// Lent to the plug-in for one process call. The two audio counts are numbers of ports, not
// channels: a stereo effect has 1 and 1, with channel_count 2 in each buffer. transport may be
// null, and audio_inputs may be null when its count is 0.
struct Process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const EventTransport* transport;
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

// CLAP's order is init, activate, start_processing and process, then stop_processing, deactivate
// and destroy. plugin_data is the plug-in's own pointer for finding its object from the record
// passed to each call. Two pointers and ten functions make 96 bytes.
struct Plugin {
    const PluginDescriptor* desc;
    void* plugin_data;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    bool (*activate)(const Plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const Plugin* plugin);
    bool (*start_processing)(const Plugin* plugin);
    void (*stop_processing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    ProcessStatus (*process)(const Plugin* plugin, const Process* process);
    const void* (*get_extension)(const Plugin* plugin, const char* id);
    void (*on_main_thread)(const Plugin* plugin);
};

// ---- streams and state -------------------------------------------------------------------

struct IStream {
    // A read may return fewer bytes than asked for, so a loader repeats it until it has everything
    // or gets 0 or -1. The result has to be tested for -1 before it is added to an unsigned size.
    void* ctx;
    /// Bytes read, 0 at the end, -1 on an error.
    std::int64_t (*read)(const IStream* stream, void* buffer, std::uint64_t size);
};

struct OStream {
    void* ctx;
    /// Bytes written, -1 on an error.
    std::int64_t (*write)(const OStream* stream, const void* buffer, std::uint64_t size);
};

inline constexpr const char* ext_state = "clap.state";
// The host test expects load to return false when the saved length, the first 8 bytes in
// little-endian order, claims more than the bytes that follow.
struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream);
    bool (*load)(const Plugin* plugin, const IStream* stream);
};
/// The host's half of the state extension (same id): the plug-in's state changed since the
/// host last saved or loaded it. Main thread only.
struct HostState {
    void (*mark_dirty)(const Host* host);
};

// ---- gui ---------------------------------------------------------------------------------

inline constexpr const char* ext_gui = "clap.gui";
inline constexpr const char* window_api_x11 = "x11";

// The text in api says which union member is valid, so it is compared before any is read. An X11
// window id is an unsigned long, 8 bytes on this platform like the pointers, which keeps the union
// at offset 8 and the record at 16 bytes.
struct Window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

// The three bools take offsets 0 to 2 and one byte of padding brings the width to 4. The ratio is
// a pair of integers, such as 16 and 9, and matters only when preserve_aspect_ratio is true.
struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// create comes before the calls that size, place or show the window. An embedded editor then gets
// set_parent, a floating one set_transient.
struct PluginGui {
    bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const Plugin* plugin);
    bool (*set_scale)(const Plugin* plugin, double scale);
    bool (*get_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const Plugin* plugin);
    bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    // Both values are read and written: the host proposes a size, the plug-in changes it to the
    // nearest one it supports, and the host passes that to set_size.
    bool (*adjust_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const Plugin* plugin, const Window* window);
    bool (*set_transient)(const Plugin* plugin, const Window* window);
    void (*suggest_title)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

// ---- the host's run loop on Linux: timers and watched file descriptors --------------------

inline constexpr const char* ext_timer_support = "clap.timer-support";
// A plug-in can hold several timers, so the id tells which one fired. The host test sees one after
// init and a second while the editor is open.
struct PluginTimerSupport {
    void (*on_timer)(const Plugin* plugin, Id timer_id);
};
struct HostTimerSupport {
    bool (*register_timer)(const Host* host, std::uint32_t period_ms, Id* timer_id);
    bool (*unregister_timer)(const Host* host, Id timer_id);
};

inline constexpr const char* ext_posix_fd_support = "clap.posix-fd-support";
using PosixFdFlags = std::uint32_t;
inline constexpr PosixFdFlags posix_fd_read = 1u << 0;
inline constexpr PosixFdFlags posix_fd_write = 1u << 1;
inline constexpr PosixFdFlags posix_fd_error = 1u << 2;
struct PluginPosixFdSupport {
    void (*on_fd)(const Plugin* plugin, int fd, PosixFdFlags flags);
};
// Registrations are keyed by the descriptor number itself. Unregister before closing the
// descriptor, because the kernel can give the same number to an unrelated file.
struct HostPosixFdSupport {
    bool (*register_fd)(const Host* host, int fd, PosixFdFlags flags);
    bool (*modify_fd)(const Host* host, int fd, PosixFdFlags flags);
    bool (*unregister_fd)(const Host* host, int fd);
};

// ---- render, latency, audio ports --------------------------------------------------------

inline constexpr const char* ext_render = "clap.render";
using RenderMode = std::int32_t;
inline constexpr RenderMode render_realtime = 0;
inline constexpr RenderMode render_offline = 1;
// set returns false when the plug-in does not accept the mode.
struct PluginRender {
    bool (*has_hard_realtime_requirement)(const Plugin* plugin);
    bool (*set)(const Plugin* plugin, RenderMode mode);
};

inline constexpr const char* ext_latency = "clap.latency";
struct PluginLatency {
    std::uint32_t (*get)(const Plugin* plugin);
};

inline constexpr const char* ext_audio_ports = "clap.audio-ports";
inline constexpr const char* port_mono = "mono";
inline constexpr const char* port_stereo = "stereo";
inline constexpr std::uint32_t audio_port_is_main = 1u << 0;
// The caller provides the record and the plug-in fills it. After the pointer at 272 and the id at
// 280 the data ends at 284, which alignment rounds up to 288.
struct AudioPortInfo {
    Id id;
    char name[name_size];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    // The id of a port in the other direction that can share its buffer with this one, or
    // invalid_id for none.
    Id in_place_pair;
};
struct PluginAudioPorts {
    // Inputs and outputs are numbered separately, each from 0, so an index means nothing without
    // is_input.
    std::uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, AudioPortInfo* info);
};

inline constexpr const char* ext_audio_ports_config = "clap.audio-ports-config";
struct AudioPortsConfig {
    Id id;
    char name[name_size];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    bool has_main_input;
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
struct PluginAudioPortsConfig {
    std::uint32_t (*count)(const Plugin* plugin);
    bool (*get)(const Plugin* plugin, std::uint32_t index, AudioPortsConfig* config);
    // Takes the id from an AudioPortsConfig, not the index used by get.
    bool (*select)(const Plugin* plugin, Id config_id);
};

// ---- track information -------------------------------------------------------------------

inline constexpr const char* ext_track_info = "clap.track-info/1";
inline constexpr const char* ext_track_info_draft = "clap.track-info.draft/1";
inline constexpr std::uint64_t track_info_has_track_name = 1u << 0;
struct Color {
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
struct TrackInfo {
    std::uint64_t flags;
    char name[name_size];
    Color color;
    std::int32_t audio_channel_count;
    const char* audio_port_type;
};
struct PluginTrackInfo {
    // Carries no data: the plug-in fetches the new values through HostTrackInfo::get.
    void (*changed)(const Plugin* plugin);
};
struct HostTrackInfo {
    bool (*get)(const Host* host, TrackInfo* info);
};

// ---- the layout every host relies on -----------------------------------------------------

static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
// These checks stop the build when a member is added, removed, resized or moved so that a listed
// size or offset changes. Swapping two function pointers that are not listed passes unnoticed, so
// their order needs care by hand.
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16 && offsetof(PluginEntry, get_factory) == 32);
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, id) == 16 &&
              offsetof(PluginDescriptor, description) == 72 && offsetof(PluginDescriptor, features) == 80);
static_assert(sizeof(PluginFactory) == 24 && offsetof(PluginFactory, create_plugin) == 16);
static_assert(sizeof(Host) == 88 && offsetof(Host, host_data) == 16 && offsetof(Host, get_extension) == 56 &&
              offsetof(Host, request_callback) == 80);
static_assert(sizeof(EventHeader) == 16 && offsetof(EventHeader, space_id) == 8 && offsetof(EventHeader, type) == 10 &&
              offsetof(EventHeader, flags) == 12);
static_assert(sizeof(EventTransport) == 104 && offsetof(EventTransport, flags) == 16 &&
              offsetof(EventTransport, song_pos_beats) == 24 && offsetof(EventTransport, song_pos_seconds) == 32 &&
              offsetof(EventTransport, tempo) == 40 && offsetof(EventTransport, loop_start_beats) == 56 &&
              offsetof(EventTransport, loop_end_beats) == 64 && offsetof(EventTransport, bar_start) == 88 &&
              offsetof(EventTransport, bar_number) == 96 && offsetof(EventTransport, tsig_denom) == 102);
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16);
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, channel_count) == 16 &&
              offsetof(AudioBuffer, constant_mask) == 24);
static_assert(sizeof(Process) == 64 && offsetof(Process, frames_count) == 8 && offsetof(Process, transport) == 16 &&
              offsetof(Process, audio_inputs) == 24 && offsetof(Process, audio_outputs) == 32 &&
              offsetof(Process, audio_inputs_count) == 40 && offsetof(Process, audio_outputs_count) == 44 &&
              offsetof(Process, in_events) == 48 && offsetof(Process, out_events) == 56);
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, init) == 16 && offsetof(Plugin, activate) == 32 &&
              offsetof(Plugin, process) == 72 && offsetof(Plugin, get_extension) == 80 &&
              offsetof(Plugin, on_main_thread) == 88);
static_assert(sizeof(IStream) == 16 && sizeof(OStream) == 16 && sizeof(PluginState) == 16);
static_assert(sizeof(Window) == 16 && offsetof(Window, x11) == 8);
static_assert(sizeof(GuiResizeHints) == 12 && offsetof(GuiResizeHints, preserve_aspect_ratio) == 2 &&
              offsetof(GuiResizeHints, aspect_ratio_width) == 4 && offsetof(GuiResizeHints, aspect_ratio_height) == 8);
static_assert(sizeof(PluginGui) == 120 && offsetof(PluginGui, set_parent) == 80 && offsetof(PluginGui, hide) == 112);
static_assert(sizeof(PluginTimerSupport) == 8 && sizeof(HostTimerSupport) == 16);
static_assert(sizeof(PluginPosixFdSupport) == 8 && sizeof(HostPosixFdSupport) == 24);
static_assert(sizeof(PluginRender) == 16 && sizeof(PluginLatency) == 8);
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, name) == 4 && offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, channel_count) == 264 && offsetof(AudioPortInfo, port_type) == 272 &&
              offsetof(AudioPortInfo, in_place_pair) == 280);
static_assert(sizeof(PluginAudioPorts) == 16);
static_assert(sizeof(AudioPortsConfig) == 304 && offsetof(AudioPortsConfig, input_port_count) == 260 &&
              offsetof(AudioPortsConfig, has_main_input) == 268 && offsetof(AudioPortsConfig, main_input_channel_count) == 272 &&
              offsetof(AudioPortsConfig, main_input_port_type) == 280 && offsetof(AudioPortsConfig, has_main_output) == 288 &&
              offsetof(AudioPortsConfig, main_output_channel_count) == 292 &&
              offsetof(AudioPortsConfig, main_output_port_type) == 296);
static_assert(sizeof(PluginAudioPortsConfig) == 24);
static_assert(sizeof(TrackInfo) == 280 && offsetof(TrackInfo, name) == 8 && offsetof(TrackInfo, color) == 264 &&
              offsetof(TrackInfo, audio_channel_count) == 268 && offsetof(TrackInfo, audio_port_type) == 272);
static_assert(sizeof(PluginTrackInfo) == 8 && sizeof(HostTrackInfo) == 8);

/// Whether `a` and `b` are the same zero-terminated text (false when either is null).
bool same_id(const char* a, const char* b) noexcept;

// ---- ARA 2 over CLAP --------------------------------------------------------------------------
// The ARA records themselves are opaque here: they are the ARA component's.

inline constexpr const char* ara_factory_id = "org.ara-audio.ara.factory/2";
inline constexpr const char* ara_factory_id_draft = "org.ara-audio.ara.factory.draft/2";
inline constexpr const char* ext_ara = "org.ara-audio.ara.pluginextension/2";
inline constexpr const char* ext_ara_draft = "org.ara-audio.ara.pluginextension.draft/2";

// Obtained from the library's entry, before any instance exists. An index pairs an ARA factory
// with the CLAP plug-in id it belongs to.
struct AraFactoryTable {
    std::uint32_t (*get_factory_count)(const AraFactoryTable* factory);
    const void* (*get_ara_factory)(const AraFactoryTable* factory, std::uint32_t index);
    const char* (*get_plugin_id)(const AraFactoryTable* factory, std::uint32_t index);
};
static_assert(sizeof(AraFactoryTable) == 24 && offsetof(AraFactoryTable, get_plugin_id) == 16);

// get_factory returns the same pointer as the table's entry for this plug-in. An instance binds
// once only, and a second bind returns null. Both role arguments are bit sets: known 7 with
// assigned 1 means three roles are understood and only the lowest is given.
struct PluginAra {
    const void* (*get_factory)(const Plugin* plugin);
    const void* (*bind_to_document_controller)(const Plugin* plugin, void* document_controller, std::int32_t known_roles,
                                              std::int32_t assigned_roles);
};
static_assert(sizeof(PluginAra) == 16 && offsetof(PluginAra, bind_to_document_controller) == 8);

}  // namespace zandrel_vocrest_clap::abi
