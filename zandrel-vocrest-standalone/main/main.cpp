// zandrel-vocrest-standalone: the editor in its own window, playing and recording through the
// machine's audio devices.
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "zandrel_vocrest_standalone/app.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // The editor lives long and makes many large passing buffers (decoding, detection, render
    // windows) on many threads: from 1 MiB on they are mapped apart and handed back to the
    // system when freed, instead of staying resident in the allocator's per-thread arenas
    // (over 100 MiB kept after a 30-minute take's import otherwise).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return zandrel_vocrest_standalone::run(arguments);
}
