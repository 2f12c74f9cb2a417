/*
 * Answers a CLAP host's calls by translating them for one format-neutral plug-in instance. The
 * entry functions hand out the factory, which makes a heap object holding that instance, its
 * editor window and the callback table the host calls through; `init` then starts it and `destroy`
 * frees it. Audio blocks are wrapped without copying and passed on with a transport converted to
 * samples, while state, window size and track name go to the same instance. Two host timers, one
 * for redrawing and one for unsaved edits, run on the main thread, and only the offline flag and
 * the count of entry users are atomics here.
 */
#include "zandrel_vocrest_clap/plugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "zandrel_vocrest_ara/binder.h"
#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_engine/trace.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_plugin/identity.h"
#include "zandrel_vocrest_plugin/instance.h"
#include "zandrel_vocrest_plugin/library.h"
#include "zandrel_vocrest_plugin_gui/editor_window.h"

namespace zandrel_vocrest_clap {

namespace {

using zandrel_vocrest_math::numeric::round_to;

// Every callback runs through `guarded`: anything thrown becomes the callback's failed answer.
using zandrel_vocrest_ara::guarded;

// The editor's timer period: 16 ms gives about 62 ticks a second.
constexpr std::uint32_t tick_ms = 16;
// How often the host's main thread looks for edits not yet told, for hosts that never answer
// `request_callback`.
constexpr std::uint32_t notice_ms = 100;

// The host gets no count for this list, so the null pointer at the end is what stops it and must
// stay last.
const char* const features[] = {"audio-effect", "pitch-correction", "ara:supported", nullptr};

// A `string_view` has no promise of a terminating null, so the id is copied into a string whose
// `c_str()` can be handed out as a C string. It must be defined above the descriptor, which stores
// that pointer while the statics are set up in order.
const std::string plugin_id_text(plugin_id);

// The identity texts are passed as bare `data()` pointers with no length, so each of them has to
// stay null-terminated and live as long as the library.
const abi::PluginDescriptor descriptor_record{
    abi::version,
    plugin_id_text.c_str(),
    zandrel_vocrest_plugin::identity::name.data(),
    zandrel_vocrest_plugin::identity::vendor.data(),
    zandrel_vocrest_plugin::identity::url.data(),
    "",
    "",
    zandrel_vocrest_plugin::identity::version.data(),
    zandrel_vocrest_plugin::identity::description.data(),
    features,
};

// Calls of `entry_init` not yet matched by `entry_deinit`. Atomic because both may run on any
// thread.
std::atomic<std::uint32_t> init_calls{0};

// ---- the instance ---------------------------------------------------------------------------

struct Instance {
    // Declared before the editor because members are destroyed in reverse order: the editor is
    // opened on a reference to this object and has to go first.
    std::unique_ptr<zandrel_vocrest_plugin::Instance> instance;
    // Null while no window is open; the callbacks that use it check for that.
    std::unique_ptr<zandrel_vocrest_plugin_gui::EditorWindow> editor;
    // The table the host holds a pointer to. Its `plugin_data` points back at the enclosing
    // object, so the object must stay at one address from creation to `destroy`.
    abi::Plugin plugin{};
    // Set by the factory before the host sees the plug-in. It may be null, so each use checks it
    // or goes through `host_extension`.
    const abi::Host* host = nullptr;
    // The channel count reported for both ports, 2 until the host selects another configuration.
    // Processing doesn't read it: a block takes its channel counts from the host's buffers.
    std::uint32_t channels = 2;
    // Written by the render extension on the main thread and read by `plugin_process` on the audio
    // thread. Relaxed order is enough because no other data is published along with it.
    std::atomic<bool> offline{false};
    // The host's run loop while the editor is open.
    std::optional<abi::Id> timer;
    // The host's timer that tells it of edits, from `init` to `destroy`.
    std::optional<abi::Id> notice_timer;
    // The descriptor registered with the host, or -1 when none is. It is kept here so that exactly
    // the registered one is unregistered, whatever the editor reports later.
    int watched_fd = -1;

    // Takes ownership of an instance already created; the host pointer and the callback table are
    // filled in afterwards by `factory_create`.
    explicit Instance(std::unique_ptr<zandrel_vocrest_plugin::Instance> made) : instance(std::move(made)) {}
};

// Relies on `plugin_data` being what `factory_create` stored; neither the pointer nor its content
// is checked, so it is only for plug-ins made here.
Instance& of(const abi::Plugin* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

// Asks the host afresh on each call and gives null when there is no host or no such extension. The
// cast isn't checked: `Extension` must be the struct that belongs to `id`.
template <typename Extension>
const Extension* host_extension(const Instance& self, const char* id) {
    if (self.host == nullptr || self.host->get_extension == nullptr) return nullptr;
    return static_cast<const Extension*>(self.host->get_extension(self.host, id));
}

// ---- the editor in the host's run loop --------------------------------------------------------

void stop_ticks(Instance& self) {
    // The stored id is cleared even if the host no longer offers the extension, so calling this
    // again does nothing.
    if (self.timer) {
        if (const auto* timers = host_extension<abi::HostTimerSupport>(self, abi::ext_timer_support);
            timers != nullptr && timers->unregister_timer != nullptr) {
            timers->unregister_timer(self.host, *self.timer);
        }
        self.timer.reset();
    }
    if (self.watched_fd >= 0) {
        if (const auto* fds = host_extension<abi::HostPosixFdSupport>(self, abi::ext_posix_fd_support);
            fds != nullptr && fds->unregister_fd != nullptr) {
            fds->unregister_fd(self.host, self.watched_fd);
        }
        self.watched_fd = -1;
    }
}

void start_ticks(Instance& self) {
    // Dropping earlier registrations first keeps a second call from leaving a timer or descriptor
    // behind whose id has been overwritten.
    stop_ticks(self);
    const auto* timers = host_extension<abi::HostTimerSupport>(self, abi::ext_timer_support);
    abi::Id id = abi::invalid_id;
    // The id is kept only when the host reports success, so `timer` holds a value exactly while
    // there is something to unregister.
    if (timers != nullptr && timers->register_timer != nullptr && timers->register_timer(self.host, tick_ms, &id)) {
        self.timer = id;
    } else {
        zandrel_vocrest_plugin_gui::gui_trace("no timer from the host: the window is not drawn");
    }
    // The descriptor is an addition to the timer, not a condition for it: when either is refused
    // the other still drives `tick`.
    const int fd = self.editor ? self.editor->connection_fd() : -1;
    const auto* fds = host_extension<abi::HostPosixFdSupport>(self, abi::ext_posix_fd_support);
    if (fd >= 0 && fds != nullptr && fds->register_fd != nullptr && fds->register_fd(self.host, fd, abi::posix_fd_read)) {
        self.watched_fd = fd;
    }
}

void close_editor(Instance& self) {
    // The host must stop watching the connection before the window closes it; otherwise it would
    // poll a closed descriptor, or one reused for something else.
    stop_ticks(self);
    if (self.editor) {
        self.editor->close();
        self.editor.reset();
    }
}

// [main thread] The editor's timer and its X connection.
void tick(const abi::Plugin* plugin) noexcept {
    guarded([&] {
        Instance& self = of(plugin);
        // A tick arriving after the editor was closed finds a null pointer and does nothing.
        if (self.editor) self.editor->tick();
    });
}

// ---- the host's track name --------------------------------------------------------------------

void read_track_name(Instance& self) {
    const auto* info = host_extension<abi::HostTrackInfo>(self, abi::ext_track_info);
    // Hosts may know the extension under its final or its draft id; the final one is tried first
    // and both are read through the same struct.
    if (info == nullptr) info = host_extension<abi::HostTrackInfo>(self, abi::ext_track_info_draft);
    if (info == nullptr || info->get == nullptr) return;
    abi::TrackInfo track{};
    // When the call fails or the flag says there is no name, the name set earlier stays as it is.
    if (!info->get(self.host, &track) || (track.flags & abi::track_info_has_track_name) == 0) return;
    // The search is bounded by the array, so a name that fills the whole field without a null is
    // taken at full length rather than read past its end.
    const std::size_t length = std::find(std::begin(track.name), std::end(track.name), '\0') - std::begin(track.name);
    self.instance->set_host_track_name(zandrel_vocrest_math::text::utf8_or_replaced(std::string_view(track.name, length)));
}

// ---- the host told of edits -------------------------------------------------------------------

// An edit on any thread asks the host for a call on its main thread, where the host's state
// extension hears that the state changed. Some hosts never make that call: a timer of the
// host's, registered at `init`, looks for edits not yet told as well.
// [main thread] (`on_main_thread` and the timers)
void tell_edits(const abi::Plugin* plugin) noexcept {
    guarded([&] {
        Instance& self = of(plugin);
        // Several paths lead here (the requested callback, the notice timer, the editor's timer),
        // and the host is told only when `take_edit` reports an edit.
        if (!self.instance->take_edit()) return;
        const auto* state = host_extension<abi::HostState>(self, abi::ext_state);
        if (state != nullptr && state->mark_dirty != nullptr) state->mark_dirty(self.host);
    });
}

// A refused timer isn't an error: `notice_timer` stays empty and edits then reach the host through
// `request_callback`, or through the editor's timer while a window is open.
void start_notice_timer(Instance& self) {
    const auto* timers = host_extension<abi::HostTimerSupport>(self, abi::ext_timer_support);
    abi::Id id = abi::invalid_id;
    if (timers != nullptr && timers->register_timer != nullptr && timers->register_timer(self.host, notice_ms, &id)) {
        self.notice_timer = id;
    }
}

void stop_notice_timer(Instance& self) {
    if (!self.notice_timer) return;
    if (const auto* timers = host_extension<abi::HostTimerSupport>(self, abi::ext_timer_support);
        timers != nullptr && timers->unregister_timer != nullptr) {
        timers->unregister_timer(self.host, *self.notice_timer);
    }
    self.notice_timer.reset();
}

// [main thread] Every timer of ours looks for edits; the editor's also draws the window.
void on_timer(const abi::Plugin* plugin, abi::Id id) noexcept {
    // Edits are looked for whichever timer fired. If the notice timer has id 3 and the editor's
    // has id 4, a call with 3 only tells edits, while 4 tells edits and then draws.
    tell_edits(plugin);
    const Instance& self = of(plugin);
    if (self.timer && *self.timer == id) tick(plugin);
}

// ---- the plug-in callbacks --------------------------------------------------------------------

// [main thread]
bool plugin_init(const abi::Plugin* plugin) noexcept {
    return guarded(true, [&] {
        Instance& self = of(plugin);
        zandrel_vocrest_plugin::library::pin_library();
        // The host pointer is copied so that the notice, which may run on any thread, captures
        // nothing of this object. It only asks for a main-thread call; `tell_edits` does the
        // telling there.
        const abi::Host* host = self.host;
        self.instance->set_edit_notice([host] {
            if (host != nullptr && host->request_callback != nullptr) host->request_callback(host);
        });
        // The notice is set before this, so that an edit made from the start on already has a way
        // to the host.
        self.instance->start();
        self.instance->join_usage();
        read_track_name(self);
        // The check keeps a repeated `init` from registering a second timer and losing the id of
        // the first.
        if (!self.notice_timer) start_notice_timer(self);
        return true;
    });
}

// [main thread]
void plugin_destroy(const abi::Plugin* plugin) noexcept {
    Instance* self = &of(plugin);
    // Each step has its own guard, so one that throws doesn't keep the later ones from running.
    // The timers and the edit notice go before the object they work with is freed.
    guarded([&] { close_editor(*self); });
    guarded([&] { stop_notice_timer(*self); });
    guarded([&] { self->instance->set_edit_notice({}); });
    // This frees the callback table too, since it is a member, so `plugin` is dangling from here
    // on.
    guarded([&] { delete self; });
}

// [main thread]
bool plugin_activate(const abi::Plugin* plugin, double rate, std::uint32_t, std::uint32_t max_frames) noexcept {
    return guarded(false, [&] {
        // The smallest block size the host announces is left unnamed and not used; only the rate
        // and the largest block size matter here.
        of(plugin).instance->prepare(rate, max_frames);
        return true;
    });
}

// `deactivate` [main thread]; `stop_processing` and `reset` [audio thread, no allocation].
void plugin_nothing(const abi::Plugin*) noexcept {}
// [audio thread, no allocation]
bool plugin_start_processing(const abi::Plugin*) noexcept { return true; }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can only overflow when both operands have the same sign, so the sign of `b` tells
    // which end was passed: INT64_MAX + 1 gives INT64_MAX, INT64_MIN - 1 gives INT64_MIN.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// [audio thread, no allocation]
abi::ProcessStatus plugin_process(const abi::Plugin* plugin, const abi::Process* process) noexcept {
    if (process == nullptr) return abi::process_continue;
    Instance& self = of(plugin);
    // Without a 32-bit output to write to, the block is skipped and the instance isn't called, so
    // it doesn't see that block's transport either.
    if (process->audio_outputs_count == 0 || process->audio_outputs == nullptr) return abi::process_continue;
    const abi::AudioBuffer& out_port = process->audio_outputs[0];
    if (out_port.data32 == nullptr || out_port.channel_count == 0) return abi::process_continue;
    zandrel_vocrest_plugin::Block block;
    // The spans refer to the host's own channel arrays and are valid only during this call.
    // Nothing is copied, which keeps the audio thread free of allocation.
    block.outputs = std::span<float* const>(out_port.data32, out_port.channel_count);
    // Input is optional: without a 32-bit buffer on the first port, `block.inputs` keeps its
    // default and the block is still processed. Further ports are ignored.
    if (process->audio_inputs_count > 0 && process->audio_inputs != nullptr && process->audio_inputs[0].data32 != nullptr) {
        const abi::AudioBuffer& in_port = process->audio_inputs[0];
        block.inputs = std::span<const float* const>(in_port.data32, in_port.channel_count);
    }
    block.frames = process->frames_count;
    block.transport = transport_of(process->transport, self.instance->host_rate(), self.offline.load(std::memory_order_relaxed));
    self.instance->process(block);
    return abi::process_continue;
}

// ---- the extensions ---------------------------------------------------------------------------
// The host calls every extension's operations on its main thread ([main thread]).

// is_api_supported and create [main thread]
bool gui_api_supported(const abi::Plugin*, const char* api, bool floating) noexcept {
    // Only a window embedded in an X11 parent is supported, so a floating one is refused whatever
    // the API.
    return !floating && abi::same_id(api, abi::window_api_x11);
}

const abi::PluginGui gui{
    gui_api_supported,
    // get_preferred_api [main thread]
    [](const abi::Plugin*, const char** api, bool* floating) noexcept {
        if (api == nullptr || floating == nullptr) return false;
        *api = abi::window_api_x11;
        *floating = false;
        return true;
    },
    gui_api_supported,
    // destroy [main thread]
    [](const abi::Plugin* plugin) noexcept { guarded([&] { close_editor(of(plugin)); }); },
    // set_scale [main thread]
    [](const abi::Plugin*, double) noexcept { return false; },
    // get_size [main thread]
    [](const abi::Plugin* plugin, std::uint32_t* width, std::uint32_t* height) noexcept {
        if (width == nullptr || height == nullptr) return false;
        // The size is kept by the instance, not the window, so the host gets an answer before any
        // editor is open.
        const auto size = of(plugin).instance->editor_size();
        *width = size.width;
        *height = size.height;
        return true;
    },
    // can_resize [main thread]
    [](const abi::Plugin*) noexcept { return true; },
    // get_resize_hints [main thread]
    [](const abi::Plugin*, abi::GuiResizeHints* hints) noexcept {
        if (hints == nullptr) return false;
        *hints = abi::GuiResizeHints{true, true, false, 0, 0};
        return true;
    },
    // adjust_size [main thread]
    [](const abi::Plugin*, std::uint32_t* width, std::uint32_t* height) noexcept {
        if (width == nullptr || height == nullptr) return false;
        // A pure calculation on the proposed size: neither the instance nor an open window changes
        // until `set_size` is called.
        const auto fitted = zandrel_vocrest_plugin::fitted_editor_size({*width, *height});
        *width = fitted.width;
        *height = fitted.height;
        return true;
    },
    // set_size [main thread]
    [](const abi::Plugin* plugin, std::uint32_t width, std::uint32_t height) noexcept {
        return guarded(false, [&] {
            Instance& self = of(plugin);
            // The window gets the size the instance returns, not the one requested, so the two
            // can't disagree when the instance adjusts it. With no window open the size is still
            // set, for the next one to open with.
            const auto size = self.instance->set_editor_size({width, height});
            if (self.editor) self.editor->resize(size.width, size.height);
            return true;
        });
    },
    // set_parent [main thread]: the instance's editor at the instance's editor size
    [](const abi::Plugin* plugin, const abi::Window* window) noexcept {
        return guarded(false, [&] {
            if (window == nullptr || !abi::same_id(window->api, abi::window_api_x11) || window->x11 == 0) return false;
            Instance& self = of(plugin);
            // The new window is opened and moved to the heap before the old one is closed, so a
            // failure on the way leaves the current editor and its timer running.
            auto opened = zandrel_vocrest_plugin_gui::EditorWindow::open(window->x11, *self.instance);
            if (!opened) {
                zandrel_vocrest_plugin_gui::gui_trace("the window did not open: " + opened.error().message);
                return false;
            }
            auto editor = std::make_unique<zandrel_vocrest_plugin_gui::EditorWindow>(std::move(*opened));
            close_editor(self);
            self.editor = std::move(editor);
            // Has to follow the assignment above, because it reads the connection's descriptor
            // from `self.editor`.
            start_ticks(self);
            return true;
        });
    },
    // set_transient [main thread]
    [](const abi::Plugin*, const abi::Window*) noexcept { return false; },
    // suggest_title [main thread]
    [](const abi::Plugin*, const char*) noexcept {},
    // show [main thread]
    [](const abi::Plugin* plugin) noexcept {
        return guarded(false, [&] {
            // With no editor open there is nothing to show, and the answer is still true; `hide`
            // does likewise.
            if (auto& editor = of(plugin).editor) editor->show();
            return true;
        });
    },
    // hide [main thread]
    [](const abi::Plugin* plugin) noexcept {
        return guarded(false, [&] {
            if (auto& editor = of(plugin).editor) editor->hide();
            return true;
        });
    },
};

// on_timer and on_fd [main thread]
const abi::PluginTimerSupport timer_support{on_timer};
// Activity on the window's connection runs the same tick as the timer, so events needn't wait for
// the next 16 ms. The descriptor and flags aren't needed, as only one descriptor is ever
// registered.
const abi::PluginPosixFdSupport fd_support{[](const abi::Plugin* plugin, int, abi::PosixFdFlags) noexcept { tick(plugin); }};

// save and load [main thread]
const abi::PluginState state_ext{
    [](const abi::Plugin* plugin, const abi::OStream* stream) noexcept {
        return guarded(false, [&] {
            if (stream == nullptr) return false;
            // The whole state is built before the first byte is written, so a failed save leaves
            // the stream untouched.
            auto bytes = of(plugin).instance->save_state();
            if (!bytes) {
                zandrel_vocrest_engine::trace("clap state not saved: " + bytes.error().message);
                return false;
            }
            return state::write(*stream, *bytes);
        });
    },
    [](const abi::Plugin* plugin, const abi::IStream* stream) noexcept {
        return guarded(false, [&] {
            if (stream == nullptr) return false;
            // The stream is read to the claimed length before the instance is involved, so a
            // truncated one never reaches `load_state` and the current state stays.
            auto bytes = state::read(*stream);
            if (!bytes) {
                zandrel_vocrest_engine::trace("clap state not loaded: " + bytes.error().message);
                return false;
            }
            auto loaded = of(plugin).instance->load_state(*bytes);
            if (!loaded) zandrel_vocrest_engine::trace("clap state not loaded: " + loaded.error().message);
            return loaded.has_value();
        });
    },
};

// has_hard_realtime_requirement and set [main thread]
const abi::PluginRender render{
    [](const abi::Plugin*) noexcept { return false; },
    [](const abi::Plugin* plugin, abi::RenderMode mode) noexcept {
        of(plugin).offline.store(mode == abi::render_offline, std::memory_order_relaxed);
        return true;
    },
};

// get [main thread]
const abi::PluginLatency latency{[](const abi::Plugin*) noexcept { return std::uint32_t{0}; }};

// Anything other than 1 channel counts as stereo, so a configuration with more channels would need
// its own case here.
const char* port_type(std::uint32_t channels) { return channels == 1 ? abi::port_mono : abi::port_stereo; }

// Clearing the field first and copying at most one byte less than its size leaves a terminating
// null even when the text is cut short.
void copy_name(std::string_view text, char (&field)[abi::name_size]) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// count and get [main thread]
const abi::PluginAudioPorts ports{
    [](const abi::Plugin*, bool) noexcept { return std::uint32_t{1}; },
    [](const abi::Plugin* plugin, std::uint32_t index, bool is_input, abi::AudioPortInfo* info) noexcept {
        // There is one port in each direction, so index 0 is the only valid one.
        if (index != 0 || info == nullptr) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        copy_name(is_input ? "Input" : "Output", info->name);
        info->flags = abi::audio_port_is_main;
        info->channel_count = of(plugin).channels;
        info->port_type = port_type(info->channel_count);
        // Names port 0 of the opposite direction as the in-place partner, so the host may pass the
        // same buffer as input and output; processing has to cope with the two overlapping.
        info->in_place_pair = 0;
        return true;
    },
};

struct PortConfig {
    std::string_view name;
    std::uint32_t channels;
};
// The position in this array is also the configuration's id: selecting 1 gives mono. Append new
// entries rather than reordering them, and keep the first in step with the default of
// `Instance::channels`.
constexpr PortConfig port_configs[] = {{"Stereo", 2}, {"Mono", 1}};

// count, get and select [main thread]
const abi::PluginAudioPortsConfig ports_config{
    [](const abi::Plugin*) noexcept { return std::uint32_t{std::size(port_configs)}; },
    [](const abi::Plugin*, std::uint32_t index, abi::AudioPortsConfig* config) noexcept {
        if (index >= std::size(port_configs) || config == nullptr) return false;
        const PortConfig& entry = port_configs[index];
        std::memset(config, 0, sizeof *config);
        config->id = index;
        copy_name(entry.name, config->name);
        config->input_port_count = 1;
        config->output_port_count = 1;
        config->has_main_input = true;
        config->main_input_channel_count = entry.channels;
        config->main_input_port_type = port_type(entry.channels);
        config->has_main_output = true;
        config->main_output_channel_count = entry.channels;
        config->main_output_port_type = port_type(entry.channels);
        return true;
    },
    [](const abi::Plugin* plugin, abi::Id id) noexcept {
        if (id >= std::size(port_configs)) return false;
        // Takes effect in the port information the host reads next; the instance itself isn't
        // told.
        of(plugin).channels = port_configs[id].channels;
        return true;
    },
};

// changed [main thread]
const abi::PluginTrackInfo track_info{
    [](const abi::Plugin* plugin) noexcept { guarded([&] { read_track_name(of(plugin)); }); }};

// get_factory and bind_to_document_controller [main thread]
const abi::PluginAra ara_ext{
    [](const abi::Plugin*) noexcept -> const void* { return &zandrel_vocrest_ara::factory(); },
    [](const abi::Plugin* plugin, void* controller, std::int32_t, std::int32_t assigned) noexcept -> const void* {
        // A null pointer is the failed answer, for a throw as well as for whatever the instance
        // refuses. Of the two role arguments only the assigned one is passed on.
        return guarded(static_cast<const void*>(nullptr),
                       [&]() -> const void* { return of(plugin).instance->bind_document(controller, assigned); });
    },
};

// [any thread]
const void* plugin_extension(const abi::Plugin*, const char* id) noexcept {
    if (id == nullptr) return nullptr;
    // The table is local, but what it points to has static lifetime, so the host may keep the
    // result. Final and draft ids share one object where both are offered, and an id not listed
    // gives null.
    const std::pair<const char*, const void*> table[] = {
        {abi::ext_gui, &gui},
        {abi::ext_state, &state_ext},
        {abi::ext_render, &render},
        {abi::ext_latency, &latency},
        {abi::ext_audio_ports, &ports},
        {abi::ext_track_info, &track_info},
        {abi::ext_audio_ports_config, &ports_config},
        {abi::ext_track_info_draft, &track_info},
        {abi::ext_timer_support, &timer_support},
        {abi::ext_posix_fd_support, &fd_support},
        {abi::ext_ara, &ara_ext},
        {abi::ext_ara_draft, &ara_ext},
    };
    for (const auto& [name, extension] : table) {
        if (abi::same_id(id, name)) return extension;
    }
    return nullptr;
}

// ---- the factory ------------------------------------------------------------------------------

// [any thread]
const abi::Plugin* factory_create(const abi::PluginFactory*, const abi::Host* host, const char* id) noexcept {
    return guarded(static_cast<const abi::Plugin*>(nullptr), [&]() -> const abi::Plugin* {
        if (!abi::same_id(id, plugin_id_text.c_str())) return nullptr;
        auto instance = zandrel_vocrest_plugin::Instance::create(zandrel_vocrest_plugin::FrontEnd::clap,
                                                                 &zandrel_vocrest_ara::document_binder(), nullptr);
        if (!instance) return nullptr;
        // The object is owned here until the last line, so a throw in between frees it instead of
        // leaking it.
        auto self = std::make_unique<Instance>(std::move(instance));
        self->host = host;
        // The members are filled by position: the first `plugin_nothing` is `deactivate`, the two
        // after `plugin_start_processing` are `stop_processing` and `reset`, and `tell_edits`
        // serves as `on_main_thread`.
        self->plugin = abi::Plugin{&descriptor_record, self.get(), plugin_init, plugin_destroy, plugin_activate,
                                   plugin_nothing, plugin_start_processing, plugin_nothing, plugin_nothing,
                                   plugin_process, plugin_extension, tell_edits};
        // Ownership passes to the host with this pointer; `plugin_destroy` is the one place that
        // deletes the object.
        return &self.release()->plugin;
    });
}

// every operation [any thread]
const abi::PluginFactory factory_record{
    [](const abi::PluginFactory*) noexcept { return std::uint32_t{1}; },
    [](const abi::PluginFactory*, std::uint32_t index) noexcept {
        return index == 0 ? &descriptor_record : nullptr;
    },
    factory_create,
};

}  // namespace

zandrel_vocrest_plugin::HostTransport transport_of(const abi::EventTransport* event, double rate, bool offline) noexcept {
    zandrel_vocrest_plugin::HostTransport t;
    t.offline = offline;
    if (event == nullptr) return t;
    const std::uint32_t flags = event->flags;
    if ((flags & abi::transport_has_seconds_timeline) != 0) {
        // The event holds seconds in fixed point, scaled by `time_factor`. Two seconds at 48000 Hz
        // become sample 96000.
        t.position = round_to<std::int64_t>(static_cast<double>(event->song_pos_seconds) / abi::time_factor * rate);
    }
    // A host that reports no tempo has none (0), never a tempo of ours.
    if ((flags & abi::transport_has_tempo) != 0) t.tempo = event->tempo;
    const std::uint32_t loop_flags = abi::transport_has_tempo | abi::transport_has_beats_timeline | abi::transport_is_loop_active;
    // All three flags must be set, hence the comparison with the full mask. The tempo test also
    // keeps `offset` from dividing by zero.
    if ((flags & loop_flags) == loop_flags && t.tempo > 0.0) {
        // Distance from the play head in samples, negative for a point behind it. At 120 beats a
        // minute and 48000 Hz, with the head at beat 8 (sample 192000), a loop from beat 4 to 12
        // has offsets of -96000 and 96000, giving 96000 to 288000. The current tempo is assumed
        // for the whole distance.
        const auto offset = [&](abi::BeatTime beats) {
            return round_to<std::int64_t>(static_cast<double>(beats - event->song_pos_beats) / abi::time_factor * 60.0 /
                                          t.tempo * rate);
        };
        t.cycle = true;
        t.cycle_start = saturating_add(t.position, offset(event->loop_start_beats));
        t.cycle_end = saturating_add(t.position, offset(event->loop_end_beats));
    }
    t.playing = (flags & abi::transport_is_playing) != 0;
    return t;
}

bool entry_init(const char*) noexcept {
    init_calls.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void entry_deinit() noexcept {
    std::uint32_t users = init_calls.load(std::memory_order_acquire);
    // A failed exchange reloads `users`, so the loop retries with the current count and ends
    // without a change at 0; the counter can't wrap below zero.
    while (users > 0 && !init_calls.compare_exchange_weak(users, users - 1, std::memory_order_acq_rel)) {
    }
    // `users` is the count before this call's decrement. After two `init` calls the first `deinit`
    // sees 2 and does nothing more, the second sees 1 and shuts down, and a third sees 0.
    if (users == 1) zandrel_vocrest_plugin::library::library_exit(std::chrono::seconds(2));
}

// every operation [any thread]
const abi::AraFactoryTable ara_factory_record{
    [](const abi::AraFactoryTable*) noexcept { return std::uint32_t{1}; },
    [](const abi::AraFactoryTable*, std::uint32_t index) noexcept -> const void* {
        return index == 0 ? &zandrel_vocrest_ara::factory() : nullptr;
    },
    [](const abi::AraFactoryTable*, std::uint32_t index) noexcept -> const char* {
        // The plug-in id at an index has to belong to the ARA factory returned for the same index,
        // because the host uses the pair to match them.
        return index == 0 ? plugin_id_text.c_str() : nullptr;
    },
};

const void* entry_factory(const char* factory_id) noexcept {
    if (abi::same_id(factory_id, abi::plugin_factory_id)) return &factory_record;
    // The final and the draft id lead to the same table, so hosts built against either find the
    // ARA factory without creating a plug-in.
    if (abi::same_id(factory_id, abi::ara_factory_id) || abi::same_id(factory_id, abi::ara_factory_id_draft)) {
        return &ara_factory_record;
    }
    return nullptr;
}

std::uint32_t entry_users() noexcept { return init_calls.load(std::memory_order_acquire); }

const abi::PluginFactory& factory() noexcept { return factory_record; }
const abi::PluginDescriptor& descriptor() noexcept { return descriptor_record; }

}  // namespace zandrel_vocrest_clap
