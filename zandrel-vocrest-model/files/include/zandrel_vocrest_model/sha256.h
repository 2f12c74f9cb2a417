// SHA-256 (FIPS 180-4) of bytes and of whole files, rendered as lower-case hexadecimal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_error.h"

namespace zandrel_vocrest_model::sha256 {

using Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256: `update` any number of times, then `finish` once.
/// One hasher per thread; it allocates once when built.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The SHA-256 of `AudioBuffer::sha256` over audio passed window after window: the
/// little-endian bit patterns of the interleaved samples, as 64 hex digits from `finish`.
class SampleHasher {
public:
    void update(const AudioBuffer& window);
    std::string finish();

private:
    Hasher hasher_;
    std::vector<float> block_;
};

/// The digest of `bytes`.
Digest digest(std::span<const std::uint8_t> bytes);

/// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string hex_digest(std::span<const std::uint8_t> bytes);

}  // namespace zandrel_vocrest_model::sha256

namespace zandrel_vocrest_model {

/// SHA-256 of exactly the bytes of the file at `path`, as 64 lower-case hexadecimal digits.
/// Fails with `AudioError::io` and the operating system's text, unchanged, when the file cannot be read.
/// `progress`, when given, is told the share of the file hashed so far; when it answers stop,
/// the hash ends with `AudioError::io` "cancelled".
zandrel_vocrest_math::Result<std::string, AudioError> file_sha256(const std::filesystem::path& path,
                                                                  zandrel_vocrest_math::ProgressFn* progress = nullptr);

}  // namespace zandrel_vocrest_model
