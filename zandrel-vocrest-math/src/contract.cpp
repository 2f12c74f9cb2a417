/*
 * Ends the process on a broken contract, after writing the message to stderr and flushing it.
 */
#include "zandrel_vocrest_math/contract.h"

#include <cstdio>
#include <cstdlib>

namespace zandrel_vocrest_math::contract {

void violated(const char* message) noexcept {
    std::fprintf(stderr, "zandrel-vocrest: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zandrel_vocrest_math::contract
