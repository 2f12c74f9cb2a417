/*
 * Runs the background loop of one engine instance. Each step first brings in finished takes and
 * song changes and then compares the published render with the document's revision and the host
 * rate, so what a step imports can be rendered in that same step. The thread owns its recorder
 * half and shares the engine state. Failures are traced rather than passed on.
 */
#include "zandrel_vocrest_engine/worker.h"

#include <exception>

#include "zandrel_vocrest_engine/engine_render.h"
#include "zandrel_vocrest_engine/song.h"
#include "zandrel_vocrest_engine/step_loop.h"

namespace zandrel_vocrest_engine::worker {

std::atomic<std::uint64_t>& takes_written() {
    // One counter for the whole process, created on first use.
    static std::atomic<std::uint64_t> count{0};
    return count;
}

Rendered render_all(Shared& shared, std::uint64_t revision) {
    const std::uint64_t host_rate = shared.host_rate.load(std::memory_order_acquire);
    // The temporary lock is released at the end of this statement, so the slow render below runs
    // without it.
    const RenderInputs inputs = render_inputs(*shared.session.lock());
    return render_transferred(inputs, host_rate, revision);
}

namespace {

void import_finished_takes(Shared& shared, transfer::RecorderWorker& recorder, const WorkerConfig& config) {
    while (auto take = recorder.take_finished()) {
        // Caught for each take, so one that throws does not keep the rest of the queue from being
        // imported.
        try {
            if (auto imported = import_take(shared, *take, config); !imported)
                trace("transfer failed: " + imported.error().text());
        } catch (const std::exception& error) {
            trace("transfer failed: " + exception_text(error));
        }
    }
    if (const std::uint64_t lost = recorder.take_lost_count(); lost > 0) {
        trace("transfer failed: " + std::to_string(lost) + (lost == 1 ? " take" : " takes") +
              " lost, the queue of finished takes was full");
    }
}

}  // namespace

void step(Shared& shared, transfer::RecorderWorker& recorder, const WorkerConfig& config) {
    recorder.stock(config.take_channels, config.spare_takes);
    import_finished_takes(shared, recorder, config);
    render_pending(shared.monitor, shared.session);
    shared.log_host_tempo();
    if (song::sync(shared)) shared.tell_edited();
    shared.transfer_armed.store(shared.session.lock()->transport.recording, std::memory_order_relaxed);

    // Read before rendering: an edit that lands during the render leaves the result stamped with
    // the older revision, and the next step renders again.
    const std::uint64_t revision = shared.revision.load(std::memory_order_acquire);
    const auto published = shared.rendered.snapshot();
    const std::uint64_t host_rate = shared.host_rate.load(std::memory_order_acquire);
    const bool current = published->revision == revision && published->rate == host_rate;
    if (!current) shared.rendered.publish(render_all(shared, revision));
}

void run(const std::atomic<bool>& stop, std::chrono::milliseconds interval, const std::function<void()>& step) noexcept {
    run_steps(thread_name, stop, interval, step);
}

std::optional<std::thread> spawn(std::shared_ptr<Shared> shared, transfer::RecorderWorker recorder, WorkerConfig config) {
    try {
        return std::thread([shared = std::move(shared), recorder = std::move(recorder), config]() mutable noexcept {
            try {
                run(shared->stop, config.interval, [&] { step(*shared, recorder, config); });
                // Reached after the loop has seen `stop`, so no step runs once the song is left.
                song::leave(*shared);
            } catch (...) {
            }
        });
    } catch (const std::exception& error) {
        trace("spawn worker: " + exception_text(error));
        return std::nullopt;
    }
}

}  // namespace zandrel_vocrest_engine::worker
