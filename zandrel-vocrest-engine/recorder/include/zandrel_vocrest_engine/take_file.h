// A finished take written as a sound file, on the worker's side of the recorder: the one way a
// plug-in's transfer and the standalone's recording turn a take buffer into a file to import.
#pragma once

#include <cstdint>
#include <filesystem>

#include "zandrel_vocrest_engine/recorder.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_engine::transfer {

/// Writes the take's channels (their first `len` samples) at `sample_rate` as a 32-bit float
/// WAV file at `path`, replacing a file of that name. The writer's error text on failure.
/// Allocates: never call it on the audio thread.
zandrel_vocrest_math::Result<void> save_take(const TakeBuffer& take, std::uint32_t sample_rate,
                                             const std::filesystem::path& path);

}  // namespace zandrel_vocrest_engine::transfer
