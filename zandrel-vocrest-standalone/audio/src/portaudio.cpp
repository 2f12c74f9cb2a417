// The audio systems of PortAudio: one system per host interface (JACK, ALSA), its devices
// listed when PortAudio starts. Streams are 32-bit float interleaved.
#include <alsa/asoundlib.h>
#include <portaudio.h>
#include <pa_jack.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "zandrel_vocrest_engine/audio_thread.h"
#include "zandrel_vocrest_standalone/audio.h"

namespace zandrel_vocrest_standalone::audio {

using zandrel_vocrest_math::fail;

namespace {

// The rates tried when asking what a device supports.
constexpr std::uint32_t candidate_rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

std::string pa_text(PaError error) { return Pa_GetErrorText(error); }

// ALSA reports every device of its configuration that this machine lacks while PortAudio
// lists the devices; those lines say nothing to the user.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// One stream in one direction, called in the order open, start, destroy. PortAudio keeps `this` as
// the callbacks' user pointer, so the object must stay at one address while the stream is open.
class PortAudioStream : public Stream {
public:
    explicit PortAudioStream(StreamRequest request) : request_(std::move(request)) {}
    ~PortAudioStream() override {
        // The stream is null when open was not called or failed, and then there is nothing to
        // close.
        if (stream_ == nullptr) return;
        // The flag must be set before the abort: stopping the stream also runs `finished`, which
        // would otherwise report this intended end as an error.
        closing_.store(true, std::memory_order_release);
        // Abort drops the buffers still waiting instead of playing them out, so destruction does
        // not wait for the sound to end.
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }

    // `device` is PortAudio's own index over all host interfaces, not a position in one system's
    // list.
    Result<PaStream*> open(PaDeviceIndex device) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info == nullptr) return fail("no such device");
        PaStreamParameters parameters{};
        parameters.device = device;
        parameters.channelCount = request_.config.channels;
        parameters.sampleFormat = paFloat32;
        const bool output = request_.direction == Direction::output;
        parameters.suggestedLatency = output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
        // With no size given PortAudio picks one and may vary it from call to call, so the
        // callback goes by the frame count it receives.
        const unsigned long frames =
            request_.buffer_frames ? static_cast<unsigned long>(*request_.buffer_frames) : paFramesPerBufferUnspecified;
        // PortAudio takes the input side first, then the output side; the null one leaves the
        // stream with a single direction.
        const PaError opened = Pa_OpenStream(&stream_, output ? nullptr : &parameters, output ? &parameters : nullptr,
                                             static_cast<double>(request_.config.rate), frames, paNoFlag, &callback, this);
        if (opened != paNoError) {
            // Reset so that the destructor does not close a stream that never opened.
            stream_ = nullptr;
            return fail(pa_text(opened));
        }
        // PortAudio accepts this only while the stream is stopped, hence after opening and before
        // start.
        Pa_SetStreamFinishedCallback(stream_, &finished);
        return stream_;
    }

    Result<void> start() override {
        const PaError started = Pa_StartStream(stream_);
        if (started != paNoError) return fail(pa_text(started));
        return {};
    }

private:
    // Runs on PortAudio's audio thread. It is static because PortAudio takes a plain C function,
    // and the object comes back through `user`.
    static int callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto& self = *static_cast<PortAudioStream*>(user);
        zandrel_vocrest_engine::audio_thread::CallbackScope scope;
        const std::size_t channels = self.request_.config.channels;
        const std::size_t count = static_cast<std::size_t>(frames) * channels;
        if (self.request_.direction == Direction::output) {
            std::span<float> samples(static_cast<float*>(output), count);
            // PortAudio plays whatever the buffer holds on return, so without an output handler it
            // is filled with silence.
            if (self.request_.output) self.request_.output(samples, channels);
            else std::fill(samples.begin(), samples.end(), 0.0f);
        } else if (input != nullptr && self.request_.input) {
            self.request_.input(std::span<const float>(static_cast<const float*>(input), count), channels);
        }
        // The callback does not end the stream itself; it runs until it is aborted or PortAudio
        // stops it.
        return paContinue;
    }

    // As the callback always continues, getting here without `closing_` set means the stream ended
    // on its own, a lost device for instance.
    static void finished(void* user) {
        auto& self = *static_cast<PortAudioStream*>(user);
        if (!self.closing_.load(std::memory_order_acquire) && self.request_.error)
            self.request_.error("the stream stopped");
    }

    StreamRequest request_;
    PaStream* stream_ = nullptr;
    // Written by the thread that destroys the stream and read in `finished`, which PortAudio may
    // run on another thread.
    std::atomic<bool> closing_{false};
};

// One host interface. Callers number devices by their position within this system, while PortAudio
// numbers them over all interfaces: if devices 0 and 1 are ALSA's and 2 and 3 JACK's, JACK's
// position 1 is PortAudio's 3. `indices` gives that mapping and `global` looks one position up.
class PortAudioSystem : public System {
public:
    PortAudioSystem(PaHostApiIndex api, std::string name) : api_(api), name_(std::move(name)) {}

    std::string name() const override { return name_; }

    // The order is that of `indices`, which is what makes a position in this list valid for the
    // other methods.
    Result<std::vector<Device>> devices() override {
        const auto listed = indices();
        if (!listed) return fail(listed.error());
        std::vector<Device> devices;
        for (PaDeviceIndex index : *listed) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            devices.push_back(Device{info->name, clamp_channels(info->maxOutputChannels), clamp_channels(info->maxInputChannels)});
        }
        return devices;
    }

    Result<std::size_t> default_device(Direction direction) override {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(api_);
        if (api == nullptr) return fail("the audio system has gone");
        const PaDeviceIndex wanted = direction == Direction::output ? api->defaultOutputDevice : api->defaultInputDevice;
        const auto listed = indices();
        if (!listed) return fail(listed.error());
        const auto found = std::find(listed->begin(), listed->end(), wanted);
        if (wanted == paNoDevice || found == listed->end())
            return fail(direction == Direction::output ? "no default output device" : "no default input device");
        // Turns PortAudio's index into a position: index 5 in a list of {3, 5, 7} gives 1.
        return static_cast<std::size_t>(found - listed->begin());
    }

    // The rate is rounded to the nearest whole number: 44099.6 becomes 44100.
    Result<StreamConfig> default_config(std::size_t device, Direction direction) override {
        const auto index = global(device);
        if (!index) return fail(index.error());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(*index);
        const int channels = direction == Direction::output ? info->maxOutputChannels : info->maxInputChannels;
        if (channels <= 0) return fail("the device has no channels in that direction");
        // Devices such as ALSA's "default" offer up to 128 channels: a stereo stream is wanted.
        return StreamConfig{static_cast<std::uint16_t>(std::min(channels, 2)),
                            static_cast<std::uint32_t>(info->defaultSampleRate + 0.5)};
    }

    // Tries each candidate rate with the default channel count and gives one range per accepted
    // rate, its lowest and highest the same. A device taking 44100 and 48000 gives two ranges, in
    // rising order.
    Result<std::vector<ConfigRange>> supported_configs(std::size_t device, Direction direction) override {
        const auto config = default_config(device, direction);
        if (!config) return fail(config.error());
        // default_config has just resolved the same position, and PortAudio's device list stays
        // fixed while it runs, so this lookup finds the same index.
        const auto index = global(device);
        PaStreamParameters parameters{};
        parameters.device = *index;
        parameters.channelCount = config->channels;
        parameters.sampleFormat = paFloat32;
        const bool output = direction == Direction::output;
        std::vector<ConfigRange> ranges;
        for (std::uint32_t rate : candidate_rates) {
            const PaError supported = Pa_IsFormatSupported(output ? nullptr : &parameters, output ? &parameters : nullptr,
                                                           static_cast<double>(rate));
            if (supported == paFormatIsSupported) ranges.push_back(ConfigRange{config->channels, rate, rate});
        }
        return ranges;
    }

    Result<std::unique_ptr<Stream>> open(std::size_t device, StreamRequest request) override {
        const auto index = global(device);
        if (!index) return fail(index.error());
        // PortAudio's value for an unspecified buffer size is 0, so a request for 0 frames would
        // pass as "any size" if it were let through.
        if (request.buffer_frames && *request.buffer_frames == 0) return fail("a buffer of 0 frames is refused");
        auto stream = std::make_unique<PortAudioStream>(std::move(request));
        auto opened = stream->open(*index);
        if (!opened) return fail(opened.error());
        return std::unique_ptr<Stream>(std::move(stream));
    }

private:
    static std::uint16_t clamp_channels(int channels) {
        // Clamped before narrowing: 65536 would otherwise wrap to 0 and a negative count would
        // become a large one.
        return static_cast<std::uint16_t>(std::clamp(channels, 0, 65535));
    }

    Result<std::vector<PaDeviceIndex>> indices() const {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PortAudio error code, so it can be turned into text directly.
        if (count < 0) return fail(pa_text(count));
        std::vector<PaDeviceIndex> listed;
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info != nullptr && info->hostApi == api_) listed.push_back(i);
        }
        return listed;
    }

    Result<PaDeviceIndex> global(std::size_t device) const {
        const auto listed = indices();
        if (!listed) return fail(listed.error());
        if (device >= listed->size()) return fail("no such device");
        return (*listed)[device];
    }

    PaHostApiIndex api_;
    std::string name_;
};

// The names users know the systems by ("JACK Audio Connection Kit" is JACK).
std::string system_name(const PaHostApiInfo& info) {
    // Going by the type keeps these names fixed whatever text PortAudio gives; a host name in the
    // settings is compared with them.
    switch (info.type) {
        case paJACK: return "JACK";
        case paALSA: return "ALSA";
        case paOSS: return "OSS";
        default: return info.name;
    }
}

// Keeps PortAudio running for as long as it lives. The systems are listed once, in the
// constructor, so a JACK server started later shows up only in a new backend.
class PortAudioBackend : public Backend {
public:
    PortAudioBackend() {
        // The client name JACK shows for our ports ("zandrel-vocrest:out_1").
        PaJack_SetClientName("zandrel-vocrest");
        // This and the client name have to be set before Pa_Initialize, which contacts JACK and
        // walks the ALSA devices.
        snd_lib_error_set_handler(&quiet_alsa);
        initialised_ = Pa_Initialize() == paNoError;
        // The list then stays empty: there are no names, and `system` gives null.
        if (!initialised_) return;
        // A running JACK server is what the user plays through; else PortAudio's default (ALSA).
        const PaHostApiIndex count = Pa_GetHostApiCount();
        PaHostApiIndex first = Pa_GetDefaultHostApi();
        const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
        // The index is negative when PortAudio has no JACK support, and without a running server
        // JACK has no devices; in both cases the default stays first.
        if (jack >= 0 && Pa_GetHostApiInfo(jack) != nullptr && Pa_GetHostApiInfo(jack)->deviceCount > 0) first = jack;
        for (PaHostApiIndex i = 0; i < count; ++i) {
            const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
            if (info == nullptr || info->deviceCount <= 0) continue;
            auto system = std::make_shared<PortAudioSystem>(i, system_name(*info));
            // The first place matters because `system` falls back to it. With ALSA 0, OSS 1 and a
            // running JACK 2, the order becomes JACK, ALSA, OSS.
            if (i == first) systems_.insert(systems_.begin(), system);
            else systems_.push_back(system);
        }
    }
    ~PortAudioBackend() override {
        systems_.clear();
        // Pa_Terminate has to pair with a Pa_Initialize that succeeded.
        if (initialised_) Pa_Terminate();
    }

    std::vector<std::string> system_names() override {
        std::vector<std::string> names;
        for (const auto& system : systems_) names.push_back(system->name());
        return names;
    }

    std::shared_ptr<System> system(std::string_view name) override {
        for (const auto& system : systems_)
            if (lower_case(system->name()) == lower_case(name)) return system;
        // An unknown name, such as a saved host that is no longer there, gets the preferred system
        // instead of none.
        return systems_.empty() ? nullptr : systems_.front();
    }

private:
    bool initialised_ = false;
    std::vector<std::shared_ptr<System>> systems_;
};

}  // namespace

// Each call starts PortAudio anew, which is why backend() keeps the one it gets.
std::shared_ptr<Backend> portaudio_backend() { return std::make_shared<PortAudioBackend>(); }

}  // namespace zandrel_vocrest_standalone::audio
