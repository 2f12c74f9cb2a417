// The probing decoder path of audio loading: any container and codec the platform decoder
// knows, with the encoder's leading delay and trailing fill kept in the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_error.h"

namespace zandrel_vocrest_model::decode {

/// Decodes the whole stream of `source`. `name` (a file name, may be empty) lends its
/// extension to the probe as a hint. Fails with `AudioError::decode` and the decoder's text.
/// With `max_seconds`, a stream that declares a longer duration is refused before any of it is
/// decoded, and one that runs longer than it declared as soon as it passes the limit, both
/// with `AudioError::length`.
zandrel_vocrest_math::Result<AudioBuffer, AudioError> decode_all(audio_bytes::ByteSource& source,
                                                                 const std::string& name,
                                                                 std::optional<std::uint64_t> max_seconds = std::nullopt);

}  // namespace zandrel_vocrest_model::decode
