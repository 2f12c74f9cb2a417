#include "zandrel_vocrest_model/sidecar.h"

#include <new>
#include <optional>

#include "entry_text.h"
#include "streamed_entries.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_model/detection_encoding.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;
namespace json = zandrel_vocrest_json;

// The sidecar's archive, its entries deflated as they are written: "sidecar.json" (the
// format, the audio's hash, the algorithm and the notes) and the detection.
Result<zip::ZipWriter, FormatError> pack_sidecar(const Source& source) {
    // A pending beat job runs (or is waited for) in the caller's floating-point mode.
    if (source.analysis) (void)source.analysis->beats.as_ref();
    // The header with the notes and the detection are made side by side on the compute pool,
    // each in the exact floating-point mode (denormal values keep their bits; pool tasks
    // otherwise flush them to zero).
    std::optional<Result<zip::StreamedEntry, FormatError>> header;
    std::optional<Result<zip::StreamedEntry, FormatError>> detection;
    zandrel_vocrest_math::pool::parallel_for(2, [&](std::size_t task) {
        const zandrel_vocrest_math::denormal::ExactFloats exact;
        if (task == 0)
            header = streamed_entries::notes(source, [&](json::TextWriter& writer) {
                writer.key("format");
                writer.string(sidecar_format);
                writer.key("sha256");
                writer.string(source.sha256);
            });
        else if (source.analysis)
            detection = streamed_entries::detection(*source.analysis);
    });
    if (!*header) return fail(std::move(header->error()));

    zip::ZipWriter archive;
    if (auto added = archive.add("sidecar.json", std::move(**header)); !added) return fail(std::move(added.error()));
    if (detection) {
        if (!*detection) return fail(std::move(detection->error()));
        if (auto added = archive.add("detection.bin", std::move(**detection)); !added) return fail(std::move(added.error()));
    }
    return archive;
}

}  // namespace

std::filesystem::path sidecar_path(const std::filesystem::path& audio_path) {
    return std::filesystem::path(audio_path.native() + std::string(sidecar_suffix));
}

Result<std::vector<std::uint8_t>, FormatError> save_sidecar(const Source& source) {
    auto archive = pack_sidecar(source);
    if (!archive) return fail(std::move(archive.error()));
    return archive->finish();
}

Result<std::uint64_t> save_sidecar_file(const Source& source, const std::filesystem::path& path) {
    return zip::write_archive_file(pack_sidecar(source), path);
}

Result<SidecarContents, FormatError> load_sidecar(std::span<const std::uint8_t> bytes) try {
    const zandrel_vocrest_math::denormal::ExactFloats exact;   // denormal values keep their bits
    auto archive = zip::ZipArchive::open(bytes);
    if (!archive) return fail(std::move(archive.error()));
    // The header (with the notes) is parsed as it inflates: only its data is held.
    auto read_header = entry_text::read<sidecar::SidecarHeader>(
        *archive, "sidecar.json", [](json::TextReader& reader) { return json::read<sidecar::SidecarHeader>(reader); });
    if (!read_header) return fail(std::move(read_header.error()));
    if (!*read_header) return fail(FormatError::malformed("no sidecar.json"));
    sidecar::SidecarHeader* header = &**read_header;

    SidecarContents contents;
    // The detection block is decoded as it inflates, never held whole beside its frames.
    auto analysis = entry_text::read_content<Analysis>(
        *archive, "detection.bin", [](const ByteSource& bytes, std::uint64_t size) { return decode_detection(bytes, size); });
    if (!analysis) return fail(std::move(analysis.error()));
    if (*analysis) contents.analysis = std::move(**analysis);
    contents.sha256 = std::move(header->sha256);
    contents.notes = std::move(header->notes);
    contents.algorithm = header->algorithm;
    return contents;
} catch (const std::bad_alloc&) {
    // Out of memory is an error like any other: a plug-in host must not end with the exception.
    return fail(FormatError::io("out of memory while loading the sidecar"));
}

}  // namespace zandrel_vocrest_model
