/*
 * Names the calling thread after cutting the name to the limit.
 */
#include "zandrel_vocrest_engine/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace zandrel_vocrest_engine {

void set_thread_name(std::string_view name) noexcept {
    // The extra zeroed byte ends the text, which a string_view need not do itself.
    char text[thread_name_limit + 1] = {};
    const std::size_t length = std::min(name.size(), thread_name_limit);
    std::memcpy(text, name.data(), length);
#if defined(__APPLE__)
    pthread_setname_np(text);
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), text);
#endif
}

}  // namespace zandrel_vocrest_engine
