/*
 * Compares a host's interface identifier bytewise with a known one; null matches nothing.
 */
#include "zandrel_vocrest_vst3/abi.h"

#include <cstring>

namespace zandrel_vocrest_vst3::abi {

bool same_uid(const void* iid, const Uid& id) noexcept {
    return iid != nullptr && std::memcmp(iid, id.data(), id.size()) == 0;
}

}  // namespace zandrel_vocrest_vst3::abi
