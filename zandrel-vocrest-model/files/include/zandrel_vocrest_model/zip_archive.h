// ZIP archives in memory: the writer that builds project and sidecar files and the reader that
// opens them. Entries are deflated and dated 1980-01-01 00:00:00 so that equal content gives
// equal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/byte_sink.h"
#include "zandrel_vocrest_model/format_error.h"

struct zip_source;   // the ZIP facility's own types
struct zip_error;

namespace zandrel_vocrest_model::zip {

/// The largest entry the reader accepts: 2^31 bytes.
inline constexpr std::uint64_t max_entry_bytes = std::uint64_t{1} << 31;
/// The longest archive the writer makes: 2^32 - 2 bytes. The plain ZIP fields (no ZIP64) count
/// offsets and sizes in 32 bits, and 2^32 - 1 stands for "look in ZIP64"; a longer archive is
/// refused as "archive too large".
inline constexpr std::uint64_t max_archive_bytes = 0xFFFFFFFEu;
/// The most that the entries of one archive inflate to together: 1 GiB. A two-hour take sung
/// from end to end inflates to about 210 MB with its notes and frames, so this holds ten hours
/// of such takes (a take's sidecar, one take, a fifth of it). The writer
/// refuses to seal more; the reader refuses an archive whose entries declare more before
/// inflating any (no entry is read past its declared size).
inline constexpr std::uint64_t max_inflated_bytes = std::uint64_t{1} << 30;

/// The content of one entry given in pieces and deflated as it arrives, into the same bytes as
/// the whole content added at once: the same 256 KiB pieces, each primed with the 32 KiB before
/// it, deflated a batch at a time in parallel on the compute pool once the bytes after them
/// have begun. Only that batch of content (and the deflated bytes) is held. One owner, one
/// writing thread; `ZipWriter::add` takes it once its content is complete.
class StreamedEntry {
public:
    StreamedEntry();
    ~StreamedEntry();
    StreamedEntry(StreamedEntry&&) noexcept;
    StreamedEntry& operator=(StreamedEntry&&) noexcept;

    /// The next bytes of the content.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);
    /// `write` as a sink; the entry must outlive it.
    ByteSink sink();

private:
    friend class ZipWriter;
    struct State;
    std::unique_ptr<State> state_;
};

/// Builds an archive in memory. Entries keep the order in which they are added; `seal` (or
/// `finish`) deflates those added whole in parallel on the compute pool. One owner; each save
/// makes its own writer.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;

    /// Adds one deflated entry. Fails with `zip` when the archive refuses it.
    zandrel_vocrest_math::Result<void, FormatError> add(std::string_view name, std::vector<std::uint8_t> content);
    /// The same for text content (JSON), taken over without a copy.
    zandrel_vocrest_math::Result<void, FormatError> add(std::string_view name, std::string content);
    /// The same for content given in pieces; also fails with `zip` "deflate failed" when zlib
    /// refused a piece of it.
    zandrel_vocrest_math::Result<void, FormatError> add(std::string_view name, StreamedEntry content);
    /// Deflates what is not deflated yet and lays out the central directory: the archive is
    /// then complete, and this is its length. Fails with `zip` when it cannot be, and with
    /// `malformed` when its entries hold more than `max_inflated_bytes` together. Call once.
    zandrel_vocrest_math::Result<std::uint64_t, FormatError> seal();
    /// Hands the sealed archive's bytes to `sink` in order, in pieces (headers, each entry's
    /// deflated pieces, the directory), never as one block.
    void write_to(const ByteSink& sink) const;
    /// Seals the archive and returns its bytes. Call once, instead of `seal`.
    zandrel_vocrest_math::Result<std::vector<std::uint8_t>, FormatError> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Seals the archive that `packed` holds and writes it as the file `path`, replaced safely
/// (atomic_write) and handed to it in pieces; returns the archive's length. Fails with the
/// text of the packing's or the seal's error, touching no file, or as
/// `atomic_write::write_file` does.
zandrel_vocrest_math::Result<std::uint64_t> write_archive_file(zandrel_vocrest_math::Result<ZipWriter, FormatError> packed,
                                                               const std::filesystem::path& path);

/// An archive opened over bytes that the caller keeps alive while it is used.
/// Reading never trusts the sizes an entry declares: its buffer grows as data really arrives.
class ZipArchive {
public:
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    /// Opens `bytes` as an archive; fails with `zip` and the ZIP facility's message, and with
    /// `malformed` for entries that together declare more than real content packs into these
    /// bytes, or "{name} takes the archive past {max_inflated_bytes} bytes inflated, ..." for
    /// those that declare more than `max_inflated_bytes`, `name` the entry that crosses it.
    static zandrel_vocrest_math::Result<ZipArchive, FormatError> open(std::span<const std::uint8_t> bytes);
    /// The same for the file at `path`, read as its entries are read: its bytes are never all
    /// held. The file must not change while the archive is open. Fails also with `io` when its
    /// size cannot be read.
    static zandrel_vocrest_math::Result<ZipArchive, FormatError> open_file(const std::filesystem::path& path);

    /// The names of all entries, in archive order.
    std::vector<std::string> names() const;

private:
    ZipArchive() = default;
    friend class EntryReader;
    static zandrel_vocrest_math::Result<ZipArchive, FormatError> open_source(::zip_source* source, ::zip_error* error,
                                                                          std::uint64_t archive_bytes);

    struct State;
    std::unique_ptr<State> state_;
};

/// One entry opened to be read in pieces, so that a reader can take its content as it inflates
/// rather than all at once. One at a time per archive (the archive is not shared between
/// threads); the archive must outlive it.
class EntryReader {
public:
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    /// Opens the entry named exactly `name`, or none. Fails as `read_entry` does for an entry
    /// that cannot be read at all, before inflating any of it.
    static zandrel_vocrest_math::Result<std::optional<EntryReader>, FormatError> open(const ZipArchive& archive,
                                                                                     std::string_view name);

    /// Inflates the next bytes into `into` and returns how many; 0 once the whole entry has been
    /// read and checked. Fails as `read_entry` does (a read, decompression or checksum failure,
    /// an entry longer or shorter than its header says, one beyond 2^31 bytes); after a failure
    /// every call fails the same way.
    zandrel_vocrest_math::Result<std::size_t, FormatError> read(std::span<std::uint8_t> into);

    /// The size the entry's header declares, held to what its compressed bytes can become and
    /// to 2^31 bytes: what a reader may reserve.
    std::uint64_t reserve_bytes() const;

private:
    EntryReader() = default;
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
