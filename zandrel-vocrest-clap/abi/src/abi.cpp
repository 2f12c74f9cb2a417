/*
 * Compares ids by their text, since equal ids may have different addresses.
 */
#include "zandrel_vocrest_clap/abi.h"

#include <cstring>

namespace zandrel_vocrest_clap::abi {

bool same_id(const char* a, const char* b) noexcept { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace zandrel_vocrest_clap::abi
