// What comes before an audio stream is opened, and the interface the streams are opened
// through: the audio systems of the machine (PortAudio's JACK and ALSA host interfaces, or a
// fake system in tests), their devices for output and input, the choice of a device by a saved
// name, the audio part of the preferences, and the notices that tell the user what was used in
// place of what was asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_standalone::audio {

using zandrel_vocrest_math::Result;

enum class Direction : std::uint8_t { output, input };

/// One device of an audio system: its display name and its channels for each direction.
struct Device {
    std::string name;
    std::uint16_t output_channels = 0;
    std::uint16_t input_channels = 0;

    bool supports(Direction direction) const {
        return (direction == Direction::output ? output_channels : input_channels) > 0;
    }
};

/// A stream's channel count and rate.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

/// Rates from `min_rate` to `max_rate` that a device runs at with `channels` channels.
struct ConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
};

/// Called per block on the audio system's real-time thread with the interleaved samples and the
/// channel count. Must neither lock nor allocate.
using OutputCallback = std::function<void(std::span<float> samples, std::size_t channels)>;
using InputCallback = std::function<void(std::span<const float> samples, std::size_t channels)>;
/// Called with the text of a stream error.
using ErrorCallback = std::function<void(const std::string& text)>;

/// What a stream is opened with: 32-bit float interleaved samples, a fixed buffer of
/// `buffer_frames` frames or (none) the device's default, and the callbacks of its direction.
struct StreamRequest {
    Direction direction = Direction::output;
    StreamConfig config;
    std::optional<std::uint32_t> buffer_frames;
    OutputCallback output;
    InputCallback input;
    ErrorCallback error;
};

/// An open stream; dropping it stops its callbacks and closes it.
class Stream {
public:
    virtual ~Stream() = default;
    virtual Result<void> start() = 0;
};

/// One audio system. Devices are named by their index in `devices()`.
class System {
public:
    virtual ~System() = default;
    /// The system's name as the user sees it ("JACK", "ALSA").
    virtual std::string name() const = 0;
    virtual Result<std::vector<Device>> devices() = 0;
    /// The system's current default device of a direction.
    virtual Result<std::size_t> default_device(Direction direction) = 0;
    virtual Result<StreamConfig> default_config(std::size_t device, Direction direction) = 0;
    virtual Result<std::vector<ConfigRange>> supported_configs(std::size_t device, Direction direction) = 0;
    virtual Result<std::unique_ptr<Stream>> open(std::size_t device, StreamRequest request) = 0;
};

/// The audio systems of the process.
class Backend {
public:
    virtual ~Backend() = default;
    /// Names of the systems, the default one first.
    virtual std::vector<std::string> system_names() = 0;
    /// The system of that name (compared without regard to ASCII case), else the default one;
    /// null when there is no system at all.
    virtual std::shared_ptr<System> system(std::string_view name) = 0;
};

/// The process's backend: the one installed, else PortAudio (started on first use).
std::shared_ptr<Backend> backend();
/// Installs a backend (tests install the fake one); null goes back to PortAudio.
void set_backend(std::shared_ptr<Backend> installed);
/// A new PortAudio backend (initialises PortAudio for its lifetime).
std::shared_ptr<Backend> portaudio_backend();

/// The names of the audio systems.
std::vector<std::string> host_names();
/// The system named by `name` after trimming, else the default system; null without any.
std::shared_ptr<System> choose_host(std::string_view name);
/// The display names of the system's devices that support output (input), in list order;
/// empty when the list cannot be read.
std::vector<std::string> output_device_names(std::string_view system);
std::vector<std::string> input_device_names(std::string_view system);
/// The names of `devices` that support `direction`, and their indices in `devices`.
struct DirectionDevices {
    std::vector<std::string> names;
    std::vector<std::size_t> indices;
};
DirectionDevices devices_for(const std::vector<Device>& devices, Direction direction);

/// The index of the wanted name in `names`: none for a blank name or an empty list; else the
/// first exact match, else the first name whose lower-case form contains the lower-cased name.
std::optional<std::size_t> pick_device(std::span<const std::string> names, std::string_view wanted);

/// Full lower-casing of UTF-8 text (invalid bytes are kept).
std::string lower_case(std::string_view text);

/// The audio part of the preferences, compared to decide when the streams are opened again.
struct AudioSettings {
    std::string audio_host;
    std::string audio_device;
    std::string input_device;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_size = 512;

    static AudioSettings from_prefs(const zandrel_vocrest_commands::prefs::Preferences& prefs);
    friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

/// How a stream of one direction came out.
struct StreamOutcome {
    bool opened = false;
    bool buffer_refused = false;
    std::uint32_t rate = 0;
};

/// The notices of one direction: `word` is "Output" or "Input"; `chosen` the display name of
/// the device used, none when the direction has no device.
std::vector<std::string> notes_for(std::string_view word, std::string_view wanted, std::span<const std::string> names,
                                   const std::optional<std::string>& chosen, const StreamOutcome& outcome,
                                   const AudioSettings& settings);

}  // namespace zandrel_vocrest_standalone::audio
