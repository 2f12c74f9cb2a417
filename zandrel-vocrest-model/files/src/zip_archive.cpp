#include "zandrel_vocrest_model/zip_archive.h"

#include <algorithm>
#include <cstring>

#include <zip.h>
#include <zlib.h>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_model::zip {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

constexpr zip_uint16_t dos_time_midnight = 0x0000;
constexpr zip_uint16_t dos_date_1980_01_01 = 0x0021;
// Deflate expands at most about 1032 to 1, so a buffer reserved beyond that ratio of the
// compressed bytes would be memory that the data cannot fill.
constexpr std::uint64_t max_deflate_ratio = 1032;
// What real content packs into: our JSON texts deflate about 5 to 1 and the frame arrays of a
// digitally silent take about 210 to 1. A large entry (or archive) that declares more than
// this ratio of its compressed bytes is a compression bomb, refused from the declared sizes
// before anything is inflated; a small one costs little to inflate whatever it declares.
constexpr std::uint64_t real_content_ratio = 400;
constexpr std::uint64_t bomb_check_bytes = std::uint64_t{64} << 20;

bool packs_beyond_real_content(std::uint64_t declared, std::uint64_t compressed) {
    return declared > bomb_check_bytes && declared / real_content_ratio > compressed;
}

// The refusal of an archive whose entries, up to and with `name`, inflate past
// `max_inflated_bytes`.
FormatError beyond_inflated_bound(std::string_view name) {
    return FormatError::malformed(std::string(name) + " takes the archive past " + std::to_string(max_inflated_bytes) +
                                  " bytes inflated, more than a project or sidecar holds");
}
constexpr std::size_t read_chunk = 1 << 16;
// The fastest deflate level: the frame arrays are float words that hardly compress at any
// level, and saving a large project must stay quick.
constexpr zip_uint32_t deflate_level = 1;

std::string message_of(zip_error_t* error) { return zip_error_strerror(error); }

std::string message_of_code(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

// ---- writer -----------------------------------------------------------------------------
//
// The writer is our own small layer over zlib: entries, and the pieces of long ones, are
// deflated in parallel on the compute pool (each on its own, so the bytes do not depend on the
// thread count), then laid out as local headers with their data, the central directory and the
// end record.

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint16_t version_needed = 20;   // deflate
constexpr std::uint16_t flag_utf8_name = 0x0800;
constexpr std::uint16_t method_deflate = 8;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An entry's deflated bytes, in the pieces they were deflated in (laid end to end when the
// archive is written), with the CRC and length of its content.
struct Packed {
    std::vector<std::vector<std::uint8_t>> parts;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string failure;
};

// An entry longer than one piece is deflated in pieces side by side: each piece is primed with
// the 32 KiB before it (all that a single stream could refer back to) and ends in a sync flush,
// the last in the stream's end, so the pieces laid end to end are one deflate stream. Its bytes
// depend on the piece length only, never on the thread count or on how the content arrived.
constexpr std::size_t deflate_piece = std::size_t{1} << 18;
constexpr std::size_t deflate_window = std::size_t{1} << 15;

// Deflates `piece` into `out`, primed with `dictionary` (the bytes before it, none for the
// stream's start), as the piece of the stream it is; false when zlib refuses.
bool deflate_part(std::span<const std::uint8_t> dictionary, std::span<const std::uint8_t> piece, bool last,
                  std::vector<std::uint8_t>& out) {
    z_stream stream{};
    if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    bool done = true;
    if (!dictionary.empty())
        done = deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) == Z_OK;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    out.resize(deflateBound(&stream, piece.size()) + 16);
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    while (done) {
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) {
            done = false;
        } else if (last ? status == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out > 0)) {
            break;
        } else {
            out.resize(out.size() * 2);   // a full buffer: more room, the same flush again
        }
    }
    out.resize(stream.total_out);
    out.shrink_to_fit();   // kept until the archive is written
    deflateEnd(&stream);
    return done;
}

// Deflates bytes [from, end) of `held` as whole pieces of the stream (the last may be shorter,
// or empty for empty content, when `finish` ends the stream there), in parallel, appending
// them to `packed`. The bytes of `held` before `from` are those of the stream just before it,
// at least the 32 KiB that prime the first piece (or all there are).
void deflate_pieces(std::span<const std::uint8_t> held, std::size_t from, std::size_t end, bool finish, Packed& packed) {
    const std::size_t pieces = std::max<std::size_t>((end - from + deflate_piece - 1) / deflate_piece, 1);
    std::vector<std::vector<std::uint8_t>> parts(pieces);
    std::vector<char> deflated(pieces, 0);
    auto part = [&](std::size_t k) {
        const std::size_t first = from + k * deflate_piece;
        const std::size_t last = std::min(end, first + deflate_piece);
        const std::size_t primed = std::min(first, deflate_window);
        deflated[k] = deflate_part(held.subspan(first - primed, primed), held.subspan(first, last - first),
                                   finish && last == end, parts[k])
                          ? 1
                          : 0;
    };
    if (pieces == 1)
        part(0);
    else
        zandrel_vocrest_math::pool::parallel_for(pieces, part);
    if (std::find(deflated.begin(), deflated.end(), 0) != deflated.end()) {
        packed.failure = "deflate failed";
        return;
    }
    for (auto& p : parts) {
        packed.compressed += p.size();
        packed.parts.push_back(std::move(p));
    }
}

Packed deflate_entry(std::span<const std::uint8_t> content) {
    Packed packed;
    packed.crc = static_cast<std::uint32_t>(crc32_z(0, content.data(), content.size()));
    packed.size = content.size();
    deflate_pieces(content, 0, content.size(), true, packed);
    return packed;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The fields the local header and the central directory entry share, from "version needed"
// to the (empty) extra field.
void put_shared_header_fields(std::vector<std::uint8_t>& out, std::string_view name, const Packed& packed) {
    put16(out, version_needed);
    put16(out, is_ascii(name) ? 0 : flag_utf8_name);
    put16(out, method_deflate);
    put16(out, dos_time_midnight);
    put16(out, dos_date_1980_01_01);
    put32(out, packed.crc);
    put32(out, packed.compressed);
    put32(out, packed.size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);  // extra field
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// ---- streamed entries -------------------------------------------------------------------

struct StreamedEntry::State {
    // The last (up to) 32 KiB already deflated, then the bytes not yet deflated.
    std::vector<std::uint8_t> held;
    std::size_t window = 0;
    std::size_t batch_bytes = 0;   // the pieces deflated at a time, in bytes
    Packed packed;

    State() {
        const auto compute = zandrel_vocrest_math::pool::pool();
        batch_bytes = (compute ? compute->slot_count() : std::size_t{1}) * deflate_piece;
    }

    // Deflates the held bytes up to `end` and keeps the 32 KiB before `end` as the next window.
    void deflate_held(std::size_t end, bool finish) {
        if (packed.failure.empty()) deflate_pieces(held, window, end, finish, packed);
        const std::size_t keep = std::min(end, deflate_window);
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(end - keep));
        window = keep;
    }

    void write(std::span<const std::uint8_t> bytes) {
        packed.crc = static_cast<std::uint32_t>(crc32_z(packed.crc, bytes.data(), bytes.size()));
        packed.size += bytes.size();
        // A batch is deflated once a byte after it has come, so that only the stream's true
        // last piece is deflated as its end.
        while (!bytes.empty()) {
            const std::size_t full = window + batch_bytes + 1;
            const std::size_t take = std::min(full - held.size(), bytes.size());
            // Grown as content comes, to one batch at most: a short entry holds only itself.
            if (held.size() + take > held.capacity())
                held.reserve(std::min(full, std::max(held.size() + take, 2 * held.capacity())));
            held.insert(held.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            if (held.size() == full) deflate_held(window + batch_bytes, false);
        }
    }

    Packed close() {
        deflate_held(held.size(), true);
        held = {};
        return std::move(packed);
    }
};

StreamedEntry::StreamedEntry() : state_(std::make_unique<State>()) {}
StreamedEntry::~StreamedEntry() = default;
StreamedEntry::StreamedEntry(StreamedEntry&&) noexcept = default;
StreamedEntry& StreamedEntry::operator=(StreamedEntry&&) noexcept = default;

void StreamedEntry::write(std::span<const std::uint8_t> bytes) { state_->write(bytes); }
void StreamedEntry::write(std::string_view text) { state_->write(bytes_of(text)); }
ByteSink StreamedEntry::sink() {
    return [state = state_.get()](std::span<const std::uint8_t> bytes) { state->write(bytes); };
}

// ---- writer -----------------------------------------------------------------------------

struct ZipWriter::State {
    // Content arrives as bytes or as text, kept as it came without a copy until it is
    // deflated, or already deflated (streamed).
    struct Entry {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string text;
        std::optional<Packed> packed;
        std::span<const std::uint8_t> content() const {
            if (!text.empty()) return bytes_of(text);
            return bytes;
        }
    };
    std::vector<Entry> entries;
    std::vector<std::uint32_t> offsets;   // of each local header, once sealed
    std::vector<std::uint8_t> directory;  // the central directory and the end record, once sealed
};

ZipWriter::ZipWriter() : state_(std::make_unique<State>()) {}
ZipWriter::~ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

namespace {

// Past these sizes the plain ZIP fields overflow; no entry of ours comes near them.
Result<void, FormatError> check_entry(std::string_view name, std::uint64_t size) {
    if (name.size() > 0xFFFF) return fail(FormatError::zip("entry name too long"));
    if (size >= 0xFFFFFFFFull) return fail(FormatError::zip(std::string(name) + " too large for the archive"));
    return {};
}

}  // namespace

Result<void, FormatError> ZipWriter::add(std::string_view name, std::vector<std::uint8_t> content) {
    if (auto checked = check_entry(name, content.size()); !checked) return checked;
    state_->entries.push_back({std::string(name), std::move(content), {}, std::nullopt});
    return {};
}

Result<void, FormatError> ZipWriter::add(std::string_view name, std::string content) {
    if (auto checked = check_entry(name, content.size()); !checked) return checked;
    state_->entries.push_back({std::string(name), {}, std::move(content), std::nullopt});
    return {};
}

Result<void, FormatError> ZipWriter::add(std::string_view name, StreamedEntry content) {
    Packed packed = content.state_->close();
    if (auto checked = check_entry(name, packed.size); !checked) return checked;
    if (!packed.failure.empty()) return fail(FormatError::zip(packed.failure));
    state_->entries.push_back({std::string(name), {}, {}, std::move(packed)});
    return {};
}

Result<std::uint64_t, FormatError> ZipWriter::seal() {
    auto& entries = state_->entries;
    zandrel_vocrest_math::pool::parallel_for(entries.size(), [&](std::size_t i) {
        if (entries[i].packed) return;
        entries[i].packed = deflate_entry(entries[i].content());
        entries[i].bytes = {};
        entries[i].text = {};
    });
    std::uint64_t total = 22;
    std::uint64_t inflated = 0;
    for (const auto& entry : entries) {
        if (!entry.packed->failure.empty()) return fail(FormatError::zip(entry.packed->failure));
        total += 30 + 46 + 2 * entry.name.size() + entry.packed->compressed;
        // An archive the reader would refuse is not written: it would never open again.
        inflated += entry.packed->size;
        if (inflated > max_inflated_bytes) return fail(beyond_inflated_bound(entry.name));
    }
    if (total > max_archive_bytes || entries.size() > 0xFFFF) return fail(FormatError::zip("archive too large"));

    auto& offsets = state_->offsets;
    std::uint64_t at = 0;
    for (const auto& entry : entries) {
        offsets.push_back(static_cast<std::uint32_t>(at));
        at += 30 + entry.name.size() + entry.packed->compressed;
    }
    auto& out = state_->directory;
    const std::uint64_t directory_start = at;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        put32(out, central_header_signature);
        put16(out, version_needed);   // made by: MS-DOS attributes, version 2.0
        put_shared_header_fields(out, entry.name, *entry.packed);
        put16(out, 0);   // comment
        put16(out, 0);   // disk
        put16(out, 0);   // internal attributes
        put32(out, 0);   // external attributes
        put32(out, offsets[i]);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
    }
    const std::size_t directory_size = out.size();
    put32(out, end_record_signature);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory_start);
    put16(out, 0);   // no comment
    return total;
}

void ZipWriter::write_to(const ByteSink& sink) const {
    std::vector<std::uint8_t> header;
    for (const auto& entry : state_->entries) {
        header.clear();
        put32(header, local_header_signature);
        put_shared_header_fields(header, entry.name, *entry.packed);
        header.insert(header.end(), entry.name.begin(), entry.name.end());
        sink(header);
        for (const auto& part : entry.packed->parts)
            if (!part.empty()) sink(part);
    }
    sink(state_->directory);
}

Result<std::vector<std::uint8_t>, FormatError> ZipWriter::finish() {
    auto total = seal();
    if (!total) return fail(std::move(total.error()));
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(*total));
    write_to([&out](std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    state_->entries.clear();
    return out;
}

Result<std::uint64_t> write_archive_file(Result<ZipWriter, FormatError> packed, const std::filesystem::path& path) {
    if (!packed) return fail(packed.error().to_error());
    ZipWriter& archive = *packed;
    auto total = archive.seal();
    if (!total) return fail(total.error().to_error());
    auto written = atomic_write::write_file(path, [&archive](const ByteSink& sink) { archive.write_to(sink); });
    if (!written) return fail(std::move(written.error()));
    return *total;
}

// ---- reader -----------------------------------------------------------------------------

struct ZipArchive::State {
    zip_t* archive = nullptr;
    std::uint64_t archive_bytes = 0;
    ~State() {
        if (archive != nullptr) zip_discard(archive);
    }
};

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive, FormatError> ZipArchive::open(std::span<const std::uint8_t> bytes) {
    // libzip takes no bytes at all for a new, empty archive; an archive has at least its
    // 22-byte end record.
    if (bytes.size() < 22) return fail(FormatError::zip(message_of_code(ZIP_ER_NOZIP)));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    return open_source(source, &error, bytes.size());
}

Result<ZipArchive, FormatError> ZipArchive::open_file(const std::filesystem::path& path) {
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (size_error) return fail(FormatError::io(path.string() + ": " + size_error.message()));
    if (size < 22) return fail(FormatError::zip(message_of_code(ZIP_ER_NOZIP)));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, static_cast<zip_int64_t>(size), &error);
    return open_source(source, &error, size);
}

Result<ZipArchive, FormatError> ZipArchive::open_source(zip_source_t* source, zip_error_t* error_in,
                                                        std::uint64_t archive_bytes) {
    zip_error_t& error = *error_in;
    if (source == nullptr) {
        std::string text = message_of(&error);
        zip_error_fini(&error);
        return fail(FormatError::zip(std::move(text)));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        std::string text = message_of(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        return fail(FormatError::zip(std::move(text)));
    }
    zip_error_fini(&error);
    ZipArchive opened;
    opened.state_ = std::make_unique<State>();
    opened.state_->archive = archive;
    opened.state_->archive_bytes = archive_bytes;
    // Entries may share their compressed bytes, so the sum of what they declare is held to what
    // the archive's own bytes can really become. A size that no deflate of these bytes reaches
    // counts only as far as it could: that entry fails on its own when it is opened.
    // The sum is also held to what any real project inflates to, whatever the ratio.
    const std::uint64_t reachable = archive_bytes * max_deflate_ratio + 1024;
    std::uint64_t declared = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0)
            continue;
        declared += std::min({info.size, reachable, max_entry_bytes + 1});
        if (declared > max_inflated_bytes) {
            const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            return fail(beyond_inflated_bound(name != nullptr ? name : ""));
        }
    }
    if (packs_beyond_real_content(declared, archive_bytes))
        return fail(FormatError::malformed("the entries declare " + std::to_string(declared) + " bytes packed into " +
                                           std::to_string(archive_bytes) + ", more than real content packs"));
    return opened;
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> result;
    const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(state_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        result.emplace_back(name != nullptr ? name : "");
    }
    return result;
}

struct EntryReader::State {
    zip_file_t* file = nullptr;
    std::string name;
    std::optional<std::uint64_t> declared;   // the header's size, when it gives one
    std::uint64_t reserve = 0;
    std::uint64_t delivered = 0;
    bool finished = false;
    std::optional<FormatError> failure;

    ~State() {
        if (file != nullptr) zip_fclose(file);
    }
    Result<std::size_t, FormatError> failed(FormatError error) {
        if (file != nullptr) zip_fclose(file);
        file = nullptr;
        failure = error;
        return fail(std::move(error));
    }
};

EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<std::optional<EntryReader>, FormatError> EntryReader::open(const ZipArchive& archive, std::string_view name) {
    zip_t* za = archive.state_->archive;
    // Names with a NUL byte cannot match any stored name.
    if (name.find('\0') != std::string_view::npos) return std::optional<EntryReader>{};
    const std::string wanted(name);
    const zip_int64_t index = zip_name_locate(za, wanted.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::optional<EntryReader>{};
    const auto entry = static_cast<zip_uint64_t>(index);

    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(za, entry, 0, &info) != 0) return fail(FormatError::zip(message_of(zip_get_error(za))));
    if ((info.valid & ZIP_STAT_SIZE) != 0 && info.size > max_entry_bytes)
        return fail(FormatError::malformed(wanted + " too large"));
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && info.encryption_method != ZIP_EM_NONE)
        return fail(FormatError::zip(message_of_code(ZIP_ER_NOPASSWD)));
    if ((info.valid & ZIP_STAT_COMP_METHOD) != 0 && info.comp_method != ZIP_CM_STORE &&
        info.comp_method != ZIP_CM_DEFLATE)
        return fail(FormatError::zip(message_of_code(ZIP_ER_COMPNOTSUPP)));

    // Reserve only what the bytes present can really become; grow beyond that as data arrives.
    const std::uint64_t expected = (info.valid & ZIP_STAT_SIZE) != 0 ? info.size : 0;
    const std::uint64_t compressed = (info.valid & ZIP_STAT_COMP_SIZE) != 0
                                         ? std::min<std::uint64_t>(info.comp_size, archive.state_->archive_bytes)
                                         : archive.state_->archive_bytes;
    // A declared size that its compressed bytes cannot reach is refused before inflating any,
    // and so is one that only a bomb packs into them.
    if (expected > compressed * max_deflate_ratio + 1024)
        return fail(FormatError::io(wanted + " is shorter than its header says"));
    if (packs_beyond_real_content(expected, compressed))
        return fail(FormatError::malformed(wanted + " declares " + std::to_string(expected) + " bytes packed into " +
                                           std::to_string(compressed) + ", more than real content packs"));

    zip_file_t* file = zip_fopen_index(za, entry, 0);
    if (file == nullptr) return fail(FormatError::zip(message_of(zip_get_error(za))));

    EntryReader reader;
    reader.state_ = std::make_unique<State>();
    reader.state_->file = file;
    reader.state_->name = wanted;
    if ((info.valid & ZIP_STAT_SIZE) != 0) reader.state_->declared = info.size;
    reader.state_->reserve = std::min({expected, compressed * max_deflate_ratio + 1024, max_entry_bytes});
    return std::optional<EntryReader>(std::move(reader));
}

std::uint64_t EntryReader::reserve_bytes() const { return state_->reserve; }

Result<std::size_t, FormatError> EntryReader::read(std::span<std::uint8_t> into) {
    State& state = *state_;
    if (state.failure) return fail(*state.failure);
    if (state.finished || into.empty()) return std::size_t{0};
    const zip_int64_t got = zip_fread(state.file, into.data(), into.size());
    if (got < 0) return state.failed(FormatError::io(message_of(zip_file_get_error(state.file))));
    if (got == 0) {
        const int closed = zip_fclose(state.file);
        state.file = nullptr;
        if (closed != 0) return state.failed(FormatError::io(message_of_code(closed)));
        if (state.declared && state.delivered != *state.declared)
            return state.failed(FormatError::io(state.name + " is shorter than its header says"));
        state.finished = true;
        return std::size_t{0};
    }
    const auto count = static_cast<std::uint64_t>(got);
    if (state.delivered + count > max_entry_bytes) return state.failed(FormatError::malformed(state.name + " too large"));
    // Data beyond the declared size are damage; stop before handing on any of them.
    if (state.declared && state.delivered + count > *state.declared)
        return state.failed(FormatError::io(state.name + " is longer than its header says"));
    state.delivered += count;
    return static_cast<std::size_t>(count);
}

Result<std::optional<std::vector<std::uint8_t>>, FormatError> read_entry(const ZipArchive& archive,
                                                                         std::string_view name) {
    auto opened = EntryReader::open(archive, name);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) return std::optional<std::vector<std::uint8_t>>{};
    EntryReader& reader = **opened;
    std::vector<std::uint8_t> content;
    content.reserve(static_cast<std::size_t>(reader.reserve_bytes()));
    std::vector<std::uint8_t> chunk(read_chunk);
    for (;;) {
        auto got = reader.read(chunk);
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) break;
        content.insert(content.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(content));
}

}  // namespace zandrel_vocrest_model::zip
