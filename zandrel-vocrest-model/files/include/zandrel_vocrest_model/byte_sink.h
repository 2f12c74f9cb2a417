// Where a writer hands the bytes it makes, piece after piece in order, so that a file, an
// archive entry or a buffer can take them without the whole being held in between; and where
// a reader takes them from, the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace zandrel_vocrest_model {

/// Takes the next piece of the bytes; the pieces laid end to end are the whole.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

/// Puts the next bytes into the span given and returns how many; 0 once there are no more.
using ByteSource = std::function<std::size_t(std::span<std::uint8_t>)>;

}  // namespace zandrel_vocrest_model
