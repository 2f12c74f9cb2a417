#include "zandrel_vocrest_math/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zandrel_vocrest_math::memory {

bool map_large_blocks_on_their_own() {
#if defined(__GLIBC__)
    // Setting the bound also stops the library from moving it.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(own_mapping_bytes)) == 1;
#else
    return false;
#endif
}

}  // namespace zandrel_vocrest_math::memory
