/*
 * Plays the part of audio hardware with devices, defaults and failures set in plain fields, and
 * lets its caller run the stream callbacks by hand. FakeSystem::open enters each new stream in a
 * list, forget takes it out, and streams copies the list, all under one mutex.
 */
#include "zandrel_vocrest_standalone/fake_audio.h"

#include <algorithm>

#include "zandrel_vocrest_engine/audio_thread.h"

namespace zandrel_vocrest_standalone::audio {

using zandrel_vocrest_math::fail;

Result<std::vector<Device>> FakeSystem::devices() {
    if (list_fails) return fail("the device list cannot be read");
    std::vector<Device> listed;
    for (const auto& fake : fake_devices) listed.push_back(fake.device);
    return listed;
}

Result<std::size_t> FakeSystem::default_device(Direction direction) {
    const auto& index = direction == Direction::output ? default_output : default_input;
    // A default index past the end of the device list counts as no default.
    if (!index || *index >= fake_devices.size()) return fail("no default device");
    return *index;
}

Result<StreamConfig> FakeSystem::default_config(std::size_t device, Direction direction) {
    if (device >= fake_devices.size()) return fail("no such device");
    return direction == Direction::output ? fake_devices[device].default_output : fake_devices[device].default_input;
}

Result<std::vector<ConfigRange>> FakeSystem::supported_configs(std::size_t device, Direction direction) {
    if (device >= fake_devices.size()) return fail("no such device");
    return direction == Direction::output ? fake_devices[device].output_ranges : fake_devices[device].input_ranges;
}

Result<std::unique_ptr<Stream>> FakeSystem::open(std::size_t device, StreamRequest request) {
    if (device >= fake_devices.size()) return fail("no such device");
    if (fake_devices[device].fails_to_open) return fail("the device is busy");
    if (request.buffer_frames && *request.buffer_frames == 0) return fail("a buffer of 0 frames is refused");
    auto stream = std::make_unique<FakeStream>(*this, device, std::move(request));
    std::lock_guard lock(mutex_);
    // The list holds plain pointers while the caller owns the stream, so a stream has to be
    // forgotten before it is destroyed. The pointer is taken before ownership moves out below.
    open_.push_back(stream.get());
    return std::unique_ptr<Stream>(std::move(stream));
}

std::vector<FakeStream*> FakeSystem::streams() {
    // The copy can be walked without the lock, but it does not keep the streams alive.
    std::lock_guard lock(mutex_);
    return open_;
}

void FakeSystem::forget(FakeStream* stream) {
    std::lock_guard lock(mutex_);
    std::erase(open_, stream);
}

std::vector<float> FakeStream::run_output(std::size_t frames) {
    const std::size_t channels = request_.config.channels;
    // The buffer is interleaved: 256 frames of 2 channels are 512 samples. Without an output
    // callback the -7 values come back unchanged.
    std::vector<float> samples(frames * channels, -7.0f);   // garbage the callback must clear
    // The PortAudio callback opens the same scope, so the request's callback runs marked the same
    // way here.
    zandrel_vocrest_engine::audio_thread::CallbackScope scope;
    if (request_.output) request_.output(samples, channels);
    return samples;
}

void FakeStream::run_input(std::span<const float> samples) {
    zandrel_vocrest_engine::audio_thread::CallbackScope scope;
    if (request_.input) request_.input(samples, request_.config.channels);
}

std::vector<std::string> FakeBackend::system_names() {
    std::vector<std::string> names;
    for (const auto& system : systems) names.push_back(system->name());
    return names;
}

std::shared_ptr<System> FakeBackend::system(std::string_view name) {
    // Letter case is ignored, and a name that matches nothing gets the first system; null comes
    // back only when there are no systems.
    for (const auto& system : systems)
        if (lower_case(system->name()) == lower_case(name)) return system;
    return systems.empty() ? nullptr : systems.front();
}

}  // namespace zandrel_vocrest_standalone::audio
