#include "zandrel_vocrest_model/project_container.h"

#include <new>
#include <optional>
#include <string>

#include "entry_text.h"
#include "streamed_entries.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_model/detection_encoding.h"
#include "zandrel_vocrest_model/document_check.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/sample_rate.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model::project_container {
namespace {

// Only the points of the project tempo map, read past everything else of "project.json".
struct StoredTempo {
    std::vector<TempoPoint> points;
};
struct StoredProject {
    StoredTempo tempo;
};

}  // namespace
}  // namespace zandrel_vocrest_model::project_container

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::project_container::StoredTempo> {
    using T = zandrel_vocrest_model::project_container::StoredTempo;
    static constexpr std::string_view name = "StoredTempo";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("points", &T::points).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::project_container::StoredProject> {
    using T = zandrel_vocrest_model::project_container::StoredProject;
    static constexpr std::string_view name = "StoredProject";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("tempo", &T::tempo).required());
};

namespace zandrel_vocrest_model {
namespace {

using project_container::NotesFile;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;
namespace json = zandrel_vocrest_json;

// Schema 2 goes with rule sets 7 and later; older rule sets keep schema 1.
std::uint32_t schema_for_rules(std::uint32_t rules) { return rules >= 7 ? 2 : 1; }

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string notes_entry(std::uint32_t id) { return "notes/" + std::to_string(id) + ".json"; }
std::string detection_entry(std::uint32_t id) { return "detection/" + std::to_string(id) + ".bin"; }

Result<zip::StreamedEntry, FormatError> write_notes_file(const Source& source) {
    return streamed_entries::notes(source, [&](json::TextWriter& writer) {
        writer.key("source");
        writer.unsigned_integer(source.id);
    });
}

// The container's archive, each source's entries deflated as they are written.
Result<zip::ZipWriter, FormatError> pack_project(const Document& document) {
    // Pending beat jobs are waited for (or run) first, on the calling thread and in its own
    // floating-point mode, not inside pool tasks.
    for (const Source& source : document.sources)
        if (source.analysis) (void)source.analysis->beats.as_ref();
    // A rate the loader would refuse is not written: the project would never open again.
    if (auto rate = check_sample_rate(document.sample_rate); !rate) return fail(FormatError::malformed(rate.error().message));
    const zandrel_vocrest_math::denormal::ExactFloats exact;   // denormal values keep their bits
    // The stored copy: schema from the rules, no tempo origin before rule set 7, and the note
    // lists moved out into entries of their own. Copying a document shares its bulk.
    Document copy = document;
    copy.schema_version = schema_for_rules(copy.rules);
    if (copy.rules < 7) copy.tempo.stored_origin.reset();
    for (Source& source : copy.sources) source.notes = NoteList{};

    // The project text and each source's two entries are made side by side on the compute
    // pool (task 0 the project text, then each source's notes and detection); the first
    // failure in entry order is the one reported.
    struct SourceEntries {
        std::optional<Result<zip::StreamedEntry, FormatError>> notes;
        std::optional<Result<zip::StreamedEntry, FormatError>> detection;
    };
    const std::vector<Source>& sources = document.sources;
    std::optional<Result<std::string, FormatError>> project_text;
    std::vector<SourceEntries> made(sources.size());
    // Pool tasks run with flush-to-zero; the entries are written in the exact mode all the same.
    zandrel_vocrest_math::pool::parallel_for(1 + 2 * sources.size(), [&](std::size_t task) {
        const zandrel_vocrest_math::denormal::ExactFloats exact_task;
        if (task == 0) {
            auto text = write_document(copy);
            if (text)
                project_text = std::move(*text);
            else
                project_text = fail(FormatError::json(std::move(text.error().message)));
            return;
        }
        const std::size_t i = (task - 1) / 2;
        if ((task - 1) % 2 == 0)
            made[i].notes = write_notes_file(sources[i]);
        else if (sources[i].analysis)
            made[i].detection = streamed_entries::detection(*sources[i].analysis);
    });
    if (!*project_text) return fail(std::move(project_text->error()));

    zip::ZipWriter archive;
    if (auto added = archive.add("project.json", std::move(**project_text)); !added) return fail(std::move(added.error()));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SourceEntries& entries = made[i];
        if (!*entries.notes) return fail(std::move(entries.notes->error()));
        if (auto added = archive.add(notes_entry(sources[i].id), std::move(**entries.notes)); !added)
            return fail(std::move(added.error()));
        if (entries.detection) {
            if (!*entries.detection) return fail(std::move(entries.detection->error()));
            if (auto added = archive.add(detection_entry(sources[i].id), std::move(**entries.detection)); !added)
                return fail(std::move(added.error()));
        }
    }
    return archive;
}

}  // namespace

Result<std::vector<std::uint8_t>, FormatError> save_project(const Document& document) {
    auto archive = pack_project(document);
    if (!archive) return fail(std::move(archive.error()));
    return archive->finish();
}

Result<std::uint64_t> save_project_file(const Document& document, const std::filesystem::path& path) {
    return zip::write_archive_file(pack_project(document), path);
}

namespace {

// Entry texts inflated before they are parsed, at most this many bytes at a time: the peak of
// a load follows the parsed data and one batch of text, not the sum of all the texts.
constexpr std::uint64_t batch_entry_bytes = std::uint64_t{64} << 20;
// A notes entry larger than this (a take of a few minutes) is parsed as it inflates instead,
// on the reading thread: its whole text is never held beside the notes read from it.
constexpr std::uint64_t streamed_entry_bytes = std::uint64_t{4} << 20;

using Entry = Result<std::optional<std::vector<std::uint8_t>>, FormatError>;

// A source's notes entry: its text for a batch, or, for an entry too large for one, the notes
// already read from it as it inflated (`streamed`; the text is then none).
struct NotesEntry {
    Entry text;
    std::optional<Result<NotesFile, FormatError>> streamed;
};

NotesEntry read_notes_entry(const zip::ZipArchive& archive, const std::string& name) {
    auto opened = zip::EntryReader::open(archive, name);
    if (!opened) return {fail(std::move(opened.error())), std::nullopt};
    if (!*opened || (*opened)->reserve_bytes() <= streamed_entry_bytes) return {zip::read_entry(archive, name), std::nullopt};
    opened->reset();
    auto notes = entry_text::read<NotesFile>(archive, name, [](json::TextReader& reader) { return json::read<NotesFile>(reader); });
    if (!notes) {
        // A damaged entry stops the load where an unreadable batch entry would.
        if (notes.error().kind != FormatError::Kind::json) return {fail(std::move(notes.error())), std::nullopt};
        return {Entry(std::optional<std::vector<std::uint8_t>>{}),
                Result<NotesFile, FormatError>(fail(std::move(notes.error())))};
    }
    return {Entry(std::optional<std::vector<std::uint8_t>>{}), Result<NotesFile, FormatError>(std::move(**notes))};
}

Result<Document, FormatError> load_project_or_throw(Result<zip::ZipArchive, FormatError> archive, KeptFrames kept) {
    const zandrel_vocrest_math::denormal::ExactFloats exact;   // denormal values keep their bits
    if (!archive) return fail(std::move(archive.error()));
    // project.json is parsed as it inflates: only its data is held, never its whole text.
    auto document = [&]() -> Result<Document, FormatError> {
        auto read = entry_text::read<Document>(*archive, "project.json",
                                               [](json::TextReader& reader) { return read_document(reader); });
        if (!read) return fail(std::move(read.error()));
        if (!*read) return fail(FormatError::malformed("no project.json"));
        return std::move(**read);
    }();
    if (!document) return fail(std::move(document.error()));
    if (document->schema_version > 2) return fail(FormatError::unsupported_schema_version(document->schema_version));
    // Every position and duration of the project is counted at this rate.
    if (auto rate = check_sample_rate(document->sample_rate); !rate) return fail(FormatError::malformed(rate.error().message));
    document->schema_version = schema_for_rules(document->rules);

    // The entries are read one after the other (the archive reader is not shared between
    // threads), a batch at a time, and each batch's notes texts are parsed in parallel, one
    // source per task.
    // Errors are still reported in the order of a source-by-source load: a source's notes
    // entry, its notes, its detection entry, its analysis, then the next source.
    // A detection block is decoded as it inflates, on the reading thread: its frame arrays are
    // filled straight from the entry, never beside a whole copy of its bytes.
    struct Loaded {
        Entry notes_bytes;
        std::optional<Result<NotesFile, FormatError>> notes;
        Result<std::optional<Analysis>, FormatError> analysis = std::optional<Analysis>{};
    };
    auto entry_bytes = [](const Entry& entry) -> std::uint64_t { return entry && *entry ? (*entry)->size() : 0; };
    std::vector<Source>& sources = document->sources;
    for (std::size_t first = 0; first < sources.size();) {
        std::vector<Loaded> loaded;
        std::uint64_t batch_bytes = 0;
        bool read_failed = false;
        while (first + loaded.size() < sources.size() && !read_failed &&
               (loaded.empty() || batch_bytes < batch_entry_bytes)) {
            const Source& source = sources[first + loaded.size()];
            NotesEntry notes = read_notes_entry(*archive, notes_entry(source.id));
            Loaded item{std::move(notes.text), std::move(notes.streamed)};
            if (item.notes_bytes) {
                item.analysis = entry_text::read_content<Analysis>(
                    *archive, detection_entry(source.id),
                    [&](const ByteSource& bytes, std::uint64_t size) { return decode_detection(bytes, size, kept); });
            }
            read_failed = !item.notes_bytes || !item.analysis;
            batch_bytes += entry_bytes(item.notes_bytes);
            loaded.push_back(std::move(item));
        }
        zandrel_vocrest_math::pool::parallel_for(loaded.size(), [&](std::size_t i) {
            const zandrel_vocrest_math::denormal::ExactFloats exact_task;
            Loaded& item = loaded[i];
            try {
                if (item.notes_bytes && *item.notes_bytes) {
                    auto notes = json::read<NotesFile>(text_of(**item.notes_bytes));
                    if (notes) item.notes = std::move(*notes);
                    else item.notes = fail(FormatError::json(notes_entry(sources[first + i].id) + ": " + notes.error().message));
                    item.notes_bytes->reset();
                }
            } catch (const std::bad_alloc&) {
                item.notes = fail(FormatError::io("out of memory while reading " + notes_entry(sources[first + i].id)));
            }
        });

        for (std::size_t i = 0; i < loaded.size(); ++i) {
            Source& source = sources[first + i];
            Loaded& item = loaded[i];
            source.sound.upgrade();
            if (!item.notes_bytes) return fail(std::move(item.notes_bytes.error()));
            if (item.notes) {
                if (!*item.notes) return fail(std::move(item.notes->error()));
                source.notes = std::move((*item.notes)->notes);
            }
            if (!item.analysis) return fail(std::move(item.analysis.error()));
            if (*item.analysis) {
                source.analysis = share(std::move(**item.analysis));
            } else {
                source.analysis.reset();
            }
        }
        first += loaded.size();
    }
    return std::move(*document);
}

}  // namespace

Result<std::size_t, FormatError> stored_tempo_points(std::span<const std::uint8_t> bytes) {
    using project_container::StoredProject;
    try {
        auto archive = zip::ZipArchive::open(bytes);
        if (!archive) return fail(std::move(archive.error()));
        auto read = entry_text::read<StoredProject>(*archive, "project.json",
                                                    [](json::TextReader& reader) { return json::read<StoredProject>(reader); });
        if (!read) return fail(std::move(read.error()));
        if (!*read) return fail(FormatError::malformed("no project.json"));
        return (*read)->tempo.points.size();
    } catch (const std::bad_alloc&) {
        return fail(FormatError::io("out of memory while loading the project"));
    }
}

namespace {

// Running out of memory on a hostile or huge file is an error like any other: a plug-in host
// must not end with an uncaught exception.
template <typename Open>
Result<Document, FormatError> load_opened(Open&& open, std::vector<std::string>* held, KeptFrames kept) {
    try {
        auto document = load_project_or_throw(open(), kept);
        if (!document) return document;
        std::vector<std::string> texts = hold_stored_values(*document);
        if (held != nullptr) held->insert(held->end(), texts.begin(), texts.end());
        return document;
    } catch (const std::bad_alloc&) {
        return fail(FormatError::io("out of memory while loading the project"));
    }
}

}  // namespace

Result<Document, FormatError> load_project(std::span<const std::uint8_t> bytes, std::vector<std::string>* held,
                                           KeptFrames kept) {
    return load_opened([&] { return zip::ZipArchive::open(bytes); }, held, kept);
}

Result<Document, FormatError> load_project_file(const std::filesystem::path& path, std::vector<std::string>* held,
                                                KeptFrames kept) {
    return load_opened([&] { return zip::ZipArchive::open_file(path); }, held, kept);
}

}  // namespace zandrel_vocrest_model
