// What several key commands share: the key an index names, or "no key {}".
#pragma once

#include <cstdint>
#include <string>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::cmd_keys {

inline CmdResult<zandrel_vocrest_model::KeySpan*> key_at_index(zandrel_vocrest_model::Document& document,
                                                               std::uint64_t index) {
    if (index >= document.keys.size()) return invalid_args("no key " + std::to_string(index));
    return &document.keys[static_cast<std::size_t>(index)];
}

}  // namespace zandrel_vocrest_commands::cmd_keys
