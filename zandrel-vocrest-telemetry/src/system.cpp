/*
 * Gathers the platform queries of the telemetry code: process id and liveness, random bytes, a
 * monotonic clock, host recognition and thread naming. `detect_host` takes the executable's file
 * name from /proc and hands it to `host_description_for`, which matches it against `host_table`.
 * The other functions stand alone and can be called in any order. What lasts between calls is the
 * clock's base, fixed by the first `steady_seconds` call.
 */
#include "zandrel_vocrest_telemetry/system.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "text_util.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_telemetry::system {

namespace {

// A pattern must be written in lower case, because it is searched for in a lower-cased name.
struct HostRow {
    std::string_view pattern;
    std::string_view label;
};

// Looked up in this order: the first pattern found in the lower-cased name gives the label
// ("sonar" after "cakewalk", "burner" after "wavelab" and "waveform").
constexpr HostRow host_table[] = {
    {"zandrel-vocrest", "Zandrel - Vocrest"},
    {"zandrel", "Zandrel"},
    {"aratesthost", "ARATestHost"},
    {"pluginval", "pluginval"},
    {"ableton", "Ableton Live"},
    {"live 1", "Ableton Live"},
    {"audition", "Adobe Audition"},
    {"premiere", "Adobe Premiere"},
    {"ardour", "Ardour"},
    {"auval", "AUVal"},
    {"bitwig", "Bitwig"},
    {"cakewalk", "Cakewalk"},
    {"sonar", "Cakewalk Sonar"},
    {"cubase", "Cubase"},
    {"nuendo", "Nuendo"},
    {"resolve", "DaVinci Resolve"},
    {"digital performer", "Digital Performer"},
    {"fl64", "FL Studio"},
    {"fruity", "FL Studio"},
    {"fl studio", "FL Studio"},
    {"garageband", "Garage Band"},
    {"logic", "Logic"},
    {"mainstage", "Mainstage"},
    {"maschine", "Maschine"},
    {"mixbus", "Mixbus"},
    {"protools", "Pro Tools"},
    {"pro tools", "Pro Tools"},
    {"reaper", "Reaper"},
    {"reason", "Reason"},
    {"renoise", "Renoise"},
    {"samplitude", "Samplitude"},
    {"studio one", "Studio One"},
    {"studioone", "Studio One"},
    {"tracktion", "Tracktion"},
    {"waveform", "Waveform"},
    {"vienna ensemble", "Vienna Ensemble Pro"},
    {"vegas", "Vegas Pro"},
    {"wavelab", "WaveLab"},
    {"burner", "WaveBurner"},
    {"sadie", "Sadie"},
    {"final cut", "Final Cut Pro"},
    {"carla", "Carla"},
    {"lmms", "LMMS"},
    {"zrythm", "Zrythm"},
    {"harrison", "Mixbus"},
};

// Linux keeps at most 15 bytes of a thread's name, macOS 63.
#if defined(__linux__)
constexpr std::size_t thread_name_limit = 15;
#else
constexpr std::size_t thread_name_limit = 63;
#endif

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool is_process_running(std::uint32_t pid) {
    // Signal 0 delivers nothing and just tests whether the process could be signalled. EPERM means
    // it exists but may not be signalled by this user, so it counts as running.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

// On false the front of the buffer may already be filled, so callers must discard all of it.
bool secure_random_bytes(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // One call may return fewer bytes than asked for, so the next one continues at `filled`.
        const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

// Seconds since the first call, which itself returns about 0. Changes to the wall clock do not
// affect it.
double steady_seconds() {
    static const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - base;
    return std::chrono::duration<double>(elapsed).count();
}

std::string detect_host() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_filename()) return host_description_for("");
    return host_description_for(zandrel_vocrest_math::text::utf8_or_replaced(exe.filename().string()));
}

// "Live 11" is lowered to "live 11", contains "live 1" and gives "Ableton Live".
std::string host_description_for(std::string_view name) {
    const std::string lowered = text_util::lower_ascii(name);
    for (const HostRow& row : host_table)
        if (lowered.find(row.pattern) != std::string::npos) return std::string(row.label);
    return "other";
}

void set_thread_name(std::string_view name) {
    // `copy` adds no terminator, so the zero-filled extra byte ends the text. Linux refuses a
    // longer name outright instead of shortening it.
    char text[thread_name_limit + 1] = {};
    const std::size_t length = name.size() < thread_name_limit ? name.size() : thread_name_limit;
    name.copy(text, length);
#if defined(__APPLE__)
    ::pthread_setname_np(text);
#elif defined(__linux__)
    ::pthread_setname_np(::pthread_self(), text);
#endif
}

}  // namespace zandrel_vocrest_telemetry::system
