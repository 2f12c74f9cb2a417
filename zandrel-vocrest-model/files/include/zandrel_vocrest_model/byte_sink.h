// Where a writer hands the bytes it makes, piece after piece in order, so that a file, an
// archive entry or a buffer can take them without the whole being held in between.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace zandrel_vocrest_model {

/// Takes the next piece of the bytes; the pieces laid end to end are the whole.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

}  // namespace zandrel_vocrest_model
