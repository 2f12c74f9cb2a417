/*
 * Starts optionally named threads, reporting a failed launch as false, and waits for a running one
 * before its handle is replaced.
 */
#include "zandrel_vocrest_math/side_thread.h"

#include <algorithm>
#include <array>
#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace zandrel_vocrest_math {

LeftThread& LeftThread::operator=(LeftThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a still joinable std::thread calls std::terminate, so this blocks until
        // the old one ends.
        join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void LeftThread::join() noexcept {
    if (thread_.joinable()) thread_.join();
}

}  // namespace zandrel_vocrest_math

namespace zandrel_vocrest_math::side_thread_detail {

bool start(std::thread& thread, std::function<void()> body, std::string_view name) {
    // Linux keeps 15 bytes of a thread's name.
    std::array<char, 16> shown{};
    // The last byte stays zero as the terminator: a 20-byte name keeps its first 15.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), shown.size() - 1), shown.begin());
    try {
        thread = std::thread([body = std::move(body), shown] {
#if defined(__linux__)
            if (shown[0] != '\0') pthread_setname_np(pthread_self(), shown.data());
#endif
            body();
        });
        return true;
    } catch (const std::system_error&) {
        // The caller's thread is unchanged here, but body has already been moved from.
        return false;
    }
}

}  // namespace zandrel_vocrest_math::side_thread_detail
