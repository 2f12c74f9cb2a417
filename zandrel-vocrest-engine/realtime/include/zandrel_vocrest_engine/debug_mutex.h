// A mutex that may never be taken on the audio thread: every `lock` inside an audio callback
// is a breach of the audio-thread rules (`audio_thread::breach`).
#pragma once

#include <mutex>

#include "zandrel_vocrest_engine/audio_thread.h"

namespace zandrel_vocrest_engine {

/// `std::mutex` with the audio-thread check; meets the Lockable requirements, so it works
/// with `std::lock_guard`, `std::unique_lock` and `std::scoped_lock`.
class DebugMutex {
public:
    void lock() {
        if (audio_thread::in_callback()) audio_thread::breach("mutex locked on the audio thread");
        mutex_.lock();
    }
    bool try_lock() {
        if (audio_thread::in_callback()) audio_thread::breach("mutex locked on the audio thread");
        return mutex_.try_lock();
    }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

/// A value that is only reached under its own `DebugMutex`.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    /// The value, locked for the life of the returned handle.
    class Locked {
    public:
        Locked(DebugMutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        std::unique_lock<DebugMutex> lock_;
        T* value_;
    };

    Locked lock() { return Locked(mutex_, value_); }
    /// The mutex itself, for callers that lock it together with others.
    DebugMutex& mutex() { return mutex_; }
    /// The value without locking: only for a caller that holds `mutex()`.
    T& unguarded() { return value_; }

private:
    DebugMutex mutex_;
    T value_{};
};

}  // namespace zandrel_vocrest_engine
