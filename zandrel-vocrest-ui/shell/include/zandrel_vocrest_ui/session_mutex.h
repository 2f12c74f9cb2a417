// The mutex around the session an editor frame reads, whatever its type.
#pragma once

#include <type_traits>

namespace zandrel_vocrest_ui {

/// The mutex around the session a frame draws, taken by reference: any mutex with `lock` and
/// `unlock` (the standalone's `std::mutex`, a plug-in instance's checked mutex).
class SessionMutex {
public:
    template <typename M>
        requires(!std::is_same_v<std::remove_cv_t<M>, SessionMutex>)
    SessionMutex(M& mutex)
        : mutex_(&mutex), lock_([](void* m) { static_cast<M*>(m)->lock(); }),
          unlock_([](void* m) { static_cast<M*>(m)->unlock(); }) {}
    void lock() { lock_(mutex_); }
    void unlock() { unlock_(mutex_); }

private:
    void* mutex_;
    void (*lock_)(void*);
    void (*unlock_)(void*);
};

}  // namespace zandrel_vocrest_ui
