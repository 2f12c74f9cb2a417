// An audio system without hardware for tests: devices, defaults and supported rates as the test
// sets them, streams whose blocks the test runs by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_standalone/audio.h"

namespace zandrel_vocrest_standalone::audio {

/// One fake device with its default configuration and supported ranges per direction.
struct FakeDevice {
    Device device;
    StreamConfig default_output;
    StreamConfig default_input;
    std::vector<ConfigRange> output_ranges;
    std::vector<ConfigRange> input_ranges;
    bool fails_to_open = false;
};

class FakeStream;

/// The fake system. Thread-safe; streams stay listed in `streams()` while they are open.
class FakeSystem : public System {
public:
    explicit FakeSystem(std::string name = "Fake") : name_(std::move(name)) {}

    std::vector<FakeDevice> fake_devices;
    std::optional<std::size_t> default_output;
    std::optional<std::size_t> default_input;
    bool list_fails = false;

    std::string name() const override { return name_; }
    Result<std::vector<Device>> devices() override;
    Result<std::size_t> default_device(Direction direction) override;
    Result<StreamConfig> default_config(std::size_t device, Direction direction) override;
    Result<std::vector<ConfigRange>> supported_configs(std::size_t device, Direction direction) override;
    /// Refuses a fixed buffer of 0 frames and every stream of a device that fails to open.
    Result<std::unique_ptr<Stream>> open(std::size_t device, StreamRequest request) override;

    /// The open streams, oldest first.
    std::vector<FakeStream*> streams();
    void forget(FakeStream* stream);

private:
    std::string name_;
    std::mutex mutex_;
    std::vector<FakeStream*> open_;
};

class FakeStream : public Stream {
public:
    FakeStream(FakeSystem& system, std::size_t device, StreamRequest request)
        : system_(&system), device_(device), request_(std::move(request)) {}
    ~FakeStream() override { system_->forget(this); }

    Result<void> start() override {
        started_ = true;
        return {};
    }
    const StreamRequest& request() const { return request_; }
    std::size_t device() const { return device_; }
    bool started() const { return started_; }
    /// One output block of `frames` frames, as the audio thread would ask for it.
    std::vector<float> run_output(std::size_t frames);
    /// One input block of interleaved samples.
    void run_input(std::span<const float> samples);

private:
    FakeSystem* system_;
    std::size_t device_;
    StreamRequest request_;
    bool started_ = false;
};

/// A backend of fake systems, the first one the default.
class FakeBackend : public Backend {
public:
    std::vector<std::shared_ptr<FakeSystem>> systems;

    std::vector<std::string> system_names() override;
    std::shared_ptr<System> system(std::string_view name) override;
};

}  // namespace zandrel_vocrest_standalone::audio
