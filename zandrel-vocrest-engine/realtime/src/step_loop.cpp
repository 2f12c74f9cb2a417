/*
 * Names the calling thread, then repeats a step with a pause after each until stop is set. A step
 * that throws is traced and the loop goes on. The flag is looked at only between rounds, so
 * stopping can take a whole step and interval.
 */
#include "zandrel_vocrest_engine/step_loop.h"

#include <exception>
#include <thread>

#include "zandrel_vocrest_engine/thread_name.h"
#include "zandrel_vocrest_engine/trace.h"

namespace zandrel_vocrest_engine {

void run_steps(std::string_view name, const std::atomic<bool>& stop, std::chrono::milliseconds interval,
               const std::function<void()>& step) noexcept {
    set_thread_name(name);
    while (!stop.load(std::memory_order_acquire)) {
        try {
            step();
        } catch (const std::exception& error) {
            trace("worker step failed: " + exception_text(error));
        } catch (...) {
            trace("worker step failed");
        }
        // Failed steps pause too, so a step that keeps throwing does not spin.
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace zandrel_vocrest_engine
