// What an instance's audio thread shares with its other threads: the published render, the
// document revision, the host transport as the audio thread last saw it, the monitor and
// preview request areas, the transfer arming flag, the meters and the block counters. The
// instance's full shared record (`Shared`, with the session) builds on it; the processor
// needs nothing more, so it stands without the command layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "zandrel_vocrest_engine/hazard_cell.h"
#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_engine/peak_meter.h"
#include "zandrel_vocrest_engine/preview_voice.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_engine {

/// One transferred source as the audio thread plays it.
struct RenderedSource {
    std::vector<zandrel_vocrest_model::SampleSpan> ranges;   // from `offset`: where the render replaces the input
    std::vector<std::vector<float>> channels;                // sample 0 at `offset`
    std::int64_t offset = 0;                                 // host position of sample 0, host samples

    friend bool operator==(const RenderedSource&, const RenderedSource&) = default;
};

/// A published render, immutable once published. The first one (revision 0, rate 0) never
/// matches a host rate, so the worker always renders at its first step.
struct Rendered {
    std::vector<RenderedSource> sources;   // in document source order
    std::uint64_t revision = 0;            // the document revision it was made from
    std::uint64_t rate = 0;                // the host rate it was made for

    friend bool operator==(const Rendered&, const Rendered&) = default;
};

/// The host transport of one block, as a binding hands it to the processor.
struct HostTransport {
    bool cycle = false;             // an active cycle whose bounds are known in samples
    std::int64_t cycle_start = 0;   // host samples
    std::int64_t cycle_end = 0;
    std::int64_t position = 0;      // host position of the block's first sample
    double tempo = 0.0;             // BPM; 0 or less: none
    bool playing = false;
    bool offline = false;           // faster or slower than real time
};

/// The audio-thread side of an instance's shared state. Every field is an atomic or reached
/// through the lock-free read of its cell; the transport fields are written by the audio
/// thread alone (relaxed stores) and read by others as they find them.
struct AudioShared {
    explicit AudioShared(std::uint32_t sample_rate) : host_rate(sample_rate) {}
    AudioShared(const AudioShared&) = delete;
    AudioShared& operator=(const AudioShared&) = delete;

    HazardCell<Rendered> rendered;
    std::atomic<std::uint64_t> revision{0};
    std::atomic<std::uint64_t> host_rate;
    std::atomic<std::int64_t> host_position{0};
    std::atomic<double> host_tempo{0.0};
    std::atomic<bool> host_playing{false};
    std::atomic<std::int64_t> host_cycle_start{-1};
    std::atomic<std::int64_t> host_cycle_end{-1};
    PreviewShared preview;
    MonitorShared monitor;
    PeakMeter peaks;
    std::atomic<bool> transfer_armed{false};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> playing_blocks{0};
    std::atomic<std::uint64_t> rendered_samples{0};
    std::atomic<std::uint64_t> misses{0};   // reported, never raised

    /// Raises the document revision by one; returns the new revision.
    std::uint64_t raise_revision() { return revision.fetch_add(1, std::memory_order_acq_rel) + 1; }
    /// True when the published render is the one of the current revision and host rate.
    bool render_current() const;
};

}  // namespace zandrel_vocrest_engine
