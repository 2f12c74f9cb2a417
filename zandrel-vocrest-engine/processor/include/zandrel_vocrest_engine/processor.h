// The real-time processor: one instance's work on the host's audio thread. Each block passes
// the input through, replaces it with the published render inside the rendered ranges while
// the host plays, mixes the monitor and preview voices, records transfer takes and raises the
// meters. It never locks, allocates or frees, except that offline processing first waits,
// bounded in time, for the render of the current revision.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "zandrel_vocrest_engine/audio_shared.h"
#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_engine/preview_voice.h"
#include "zandrel_vocrest_engine/recorder.h"

namespace zandrel_vocrest_engine {

class Processor {
public:
    static constexpr std::size_t take_slots = 8;
    static constexpr std::size_t block_slots = 64;
    static constexpr std::size_t monitor_capacity = 32768;

    /// A processor on `shared`, with a recorder pair of 8 take and 64 block slots and two
    /// monitor slots of 32768 samples. The recorder's worker half waits in
    /// `take_recorder_worker`.
    explicit Processor(std::shared_ptr<AudioShared> shared);

    /// One audio block. The block length is that of the first output channel (0 without
    /// outputs); every output channel holds at least that many samples. Inputs and outputs may
    /// be the same buffers. No exception leaves it.
    void process(std::span<const std::span<const float>> inputs, std::span<const std::span<float>> outputs,
                 const HostTransport& transport) noexcept;

    /// The worker half of the recorder, once (then none).
    std::optional<transfer::RecorderWorker> take_recorder_worker();

    const std::shared_ptr<AudioShared>& shared() const { return shared_; }
    const transfer::Recorder& recorder() const { return recorder_; }

    std::chrono::milliseconds offline_wait_limit{60000};
    std::chrono::milliseconds offline_poll{2};

private:
    void wait_for_render();
    void play_render(std::span<const std::span<float>> outputs, std::size_t first, std::size_t length, std::int64_t position);

    std::shared_ptr<AudioShared> shared_;
    MonitorVoice monitor_;
    PreviewVoice preview_;
    transfer::Recorder recorder_;
    std::optional<transfer::RecorderWorker> recorder_worker_;
};

}  // namespace zandrel_vocrest_engine
