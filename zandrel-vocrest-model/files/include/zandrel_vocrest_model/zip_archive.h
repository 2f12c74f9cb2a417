// ZIP archives in memory: the writer that builds project and sidecar files and the reader that
// opens them. Entries are deflated and dated 1980-01-01 00:00:00 so that equal content gives
// equal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/format_error.h"

namespace zandrel_vocrest_model::zip {

/// The largest entry the reader accepts: 2^31 bytes.
inline constexpr std::uint64_t max_entry_bytes = std::uint64_t{1} << 31;

/// Builds an archive in memory. Entries keep the order in which they are added; `finish`
/// deflates them in parallel on the compute pool. One owner; each save makes its own writer.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    /// Adds one deflated entry. Fails with `zip` when the archive refuses it.
    zandrel_vocrest_math::Result<void, FormatError> add(std::string_view name, std::vector<std::uint8_t> content);
    /// The same for text content (JSON), taken over without a copy.
    zandrel_vocrest_math::Result<void, FormatError> add(std::string_view name, std::string content);
    /// Writes the central directory and returns the archive's bytes. Call once.
    zandrel_vocrest_math::Result<std::vector<std::uint8_t>, FormatError> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// An archive opened over bytes that the caller keeps alive while it is used.
/// Reading never trusts the sizes an entry declares: its buffer grows as data really arrives.
class ZipArchive {
public:
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    /// Opens `bytes` as an archive; fails with `zip` and the ZIP facility's message.
    static zandrel_vocrest_math::Result<ZipArchive, FormatError> open(std::span<const std::uint8_t> bytes);

    /// The names of all entries, in archive order.
    std::vector<std::string> names() const;

private:
    ZipArchive() = default;
    friend zandrel_vocrest_math::Result<std::optional<std::vector<std::uint8_t>>, FormatError> read_entry(
        const ZipArchive& archive, std::string_view name);

    struct State;
    std::unique_ptr<State> state_;
};

/// The whole content of the entry named exactly `name` (byte for byte, case counts), or none.
/// Fails with `zip` for a damaged, encrypted or oddly compressed entry, `malformed`
/// "{name} too large" for one declared above 2^31 bytes, and `io` for a read, decompression
/// or checksum failure.
zandrel_vocrest_math::Result<std::optional<std::vector<std::uint8_t>>, FormatError> read_entry(const ZipArchive& archive,
                                                                                               std::string_view name);

}  // namespace zandrel_vocrest_model::zip
