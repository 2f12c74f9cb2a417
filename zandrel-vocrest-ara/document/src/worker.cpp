/*
 * Runs a document's jobs one at a time on one thread, in the order sent. send counts each job in
 * unfinished_, run counts it down when it ends, and wait_idle waits for zero. stop refuses new
 * jobs, lets the thread finish those queued and joins it. send takes idle_lock_ while holding
 * queue_lock_, so the two must not be nested the other way round.
 */
#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_engine/thread_name.h"

namespace zandrel_vocrest_ara {

Worker::~Worker() { stop(); }

void Worker::start(DocumentController& controller) {
    {
        // Opened before the thread starts, as run returns at once when the queue is empty and
        // closed.
        std::lock_guard lock(queue_lock_);
        open_ = true;
    }
    std::lock_guard handle(handle_lock_);
    try {
        thread_ = std::thread([this, c = &controller] { run(c); });
    } catch (...) {
        // No thread: every send fails from now on, so renders happen on their callers' threads.
        std::lock_guard lock(queue_lock_);
        open_ = false;
    }
}

bool Worker::send(Job job) {
    std::lock_guard lock(queue_lock_);
    if (!open_) return false;
    {
        // Counted before run can take the job. Counted later, a quick job could end first, and
        // unfinished_ would stay at 1 for good.
        std::lock_guard idle(idle_lock_);
        ++unfinished_;
    }
    queue_.push_back(std::move(job));
    queue_wake_.notify_one();
    return true;
}

bool Worker::request_render() {
    render_requested_.store(true);
    return send(RenderJob{});
}

void Worker::stop() {
    {
        std::lock_guard lock(queue_lock_);
        open_ = false;
        queue_wake_.notify_all();
    }
    std::thread thread;
    {
        // Moved out under the lock and joined outside it, so a later stop finds no thread to join.
        std::lock_guard handle(handle_lock_);
        thread.swap(thread_);
    }
    if (thread.joinable()) thread.join();
}

bool Worker::running() const {
    std::lock_guard lock(queue_lock_);
    return open_;
}

// False on timeout. A job must not call this: its own count still stands, so it would wait out the
// whole timeout.
bool Worker::wait_idle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(idle_lock_);
    return idle_wake_.wait_until(lock, deadline, [&] { return unfinished_ == 0; });
}

void Worker::run(DocumentController* controller) {
    zandrel_vocrest_engine::set_thread_name("zandrel-vocrest-ara");
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(queue_lock_);
            queue_wake_.wait(lock, [&] { return !queue_.empty() || !open_; });
            if (queue_.empty()) return;   // closed and drained
            job.emplace(std::move(queue_.front()));
            queue_.pop_front();
        }
        try {
            // Exceptions are caught so that a failing job neither ends the thread nor skips the
            // countdown below.
            analysis::run_job(*controller, std::move(*job));
        } catch (...) {
            trace("analysis job failed unexpectedly");
        }
        std::lock_guard idle(idle_lock_);
        if (unfinished_ > 0) --unfinished_;
        idle_wake_.notify_all();
    }
}

}  // namespace zandrel_vocrest_ara
