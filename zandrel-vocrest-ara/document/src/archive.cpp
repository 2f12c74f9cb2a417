/*
 * Saves and restores the ARA document as one project container passed through the host's archiving
 * functions. Storing serialises the whole document and writes it in a single call; restoring reads
 * the archive piece by piece, parses it and hands the result to the document state, which takes
 * over what it can match. The partial variants ignore their filters and work on the whole
 * document. Nothing is handed to the document until the archive has been read in full and parsed,
 * so a failed restore leaves it as it was.
 */
#include "functions.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_plugin/state_blocks.h"

namespace zandrel_vocrest_ara {

namespace archive_fns {

namespace {

// How much of an archive is asked of the host (and held) at a time.
constexpr std::size_t archive_piece = std::size_t{1} << 20;

}  // namespace

// Nothing is prepared here; the whole restore happens in end_restore, which passes a null filter.
Bool begin_restore(DocumentControllerRef, Ref) noexcept { return kTrue; }

Bool end_restore(DocumentControllerRef ref, Ref reader) noexcept { return restore_objects(ref, reader, nullptr); }

// Returns kTrue only if the document serialised and the host accepted the bytes. Serialising comes
// before the look at the host's table, so a document error is traced even when the host cannot
// write.
Bool store(DocumentControllerRef ref, Ref writer) noexcept {
    return guarded<Bool>(kFalse, [&]() -> Bool {
        DocumentController& c = *controller_of(ref);
        std::vector<std::uint8_t> bytes;
        bool made = false;
        auto saved = zandrel_vocrest_model::save_project(c.doc->archived_document());
        if (saved) {
            bytes = std::move(*saved);
            made = true;
        } else {
            trace("store: the document did not serialise: " + saved.error().text());
        }
        trace("store: " + std::to_string(bytes.size()) + " bytes");
        // A document that cannot be serialised is no archive: answering the host's success
        // for zero bytes would lose the user's work at the next load.
        if (!made) return kFalse;
        const ArchivingControllerInterface* table = c.archiving();
        if (table == nullptr || !covers(table->structSize, offsetof(ArchivingControllerInterface, writeBytesToArchive)) ||
            table->writeBytesToArchive == nullptr) {
            return kFalse;
        }
        // The container is written at position 0 in one piece, and any nonzero answer from the
        // host becomes kTrue.
        return table->writeBytesToArchive(c.host.archivingControllerHostRef, writer, 0, bytes.size(), bytes.data()) != 0
                   ? kTrue
                   : kFalse;
    });
}

// The filter is dropped: a partial store writes the same bytes as a full one.
Bool store_objects(DocumentControllerRef ref, Ref writer, const void*) noexcept { return store(ref, writer); }

// Also serves end_restore. Each refusal returns before set_restored, the one step here that
// changes the document.
Bool restore_objects(DocumentControllerRef ref, Ref reader, const void*) noexcept {
    return guarded<Bool>(kFalse, [&]() -> Bool {
        DocumentController& c = *controller_of(ref);
        const ArchivingControllerInterface* table = c.archiving();
        if (table == nullptr || !covers(table->structSize, offsetof(ArchivingControllerInterface, readBytesFromArchive)) ||
            table->getArchiveSize == nullptr || table->readBytesFromArchive == nullptr) {
            return kFalse;
        }
        const Size size = table->getArchiveSize(c.host.archivingControllerHostRef, reader);
        // No archive of ours is longer than the reader takes: a longer one is refused before
        // anything is held or read, and the claim is not trusted: only what has come is held.
        if (size > zandrel_vocrest_model::max_container_bytes) {
            trace("restore_objects: the archive claims " + std::to_string(size) + " bytes, more than any project holds");
            return kFalse;
        }
        // Counts the bytes already read and is the archive offset of the next read. It moves by
        // room only after a successful read; a failed read yields zero bytes and raises the
        // piece's second member.
        Size position = 0;
        std::vector<std::uint8_t> bytes = zandrel_vocrest_plugin::read_state_blocks(
            [&](std::uint8_t* into, std::size_t room) {
                const bool read = table->readBytesFromArchive(c.host.archivingControllerHostRef, reader, position, room, into) != 0;
                if (read) position += room;
                return zandrel_vocrest_plugin::StatePiece{read ? room : 0, !read};
            },
            size, archive_piece);
        // A short archive is refused as a whole rather than parsed in part. If the host claims
        // 3000 bytes and reads stop after 2000, the count differs and kFalse goes back.
        if (bytes.size() != size) {
            trace("restore_objects: the archive ends after " + std::to_string(bytes.size()) + " of its " +
                  std::to_string(size) + " bytes");
            return kFalse;
        }
        auto loaded = zandrel_vocrest_model::load_project(bytes);
        if (!loaded) {
            trace("restore_objects: " + std::to_string(size) + " bytes did not load: " + loaded.error().text());
            return kFalse;
        }
        std::size_t notes = 0;
        for (const auto& source : loaded->sources) notes += source.notes.size();
        trace("restore_objects: " + std::to_string(size) + " bytes, " + std::to_string(loaded->sources.size()) +
              " sources, " + std::to_string(notes) + " notes");
        // The project is moved away here, so the counts for the trace are taken before. A render
        // is requested only if something was adopted.
        const auto adopted = c.doc->set_restored(std::move(*loaded));
        if (!adopted.empty()) render::request_render(c);
        return kTrue;
    });
}

// Storing a single audio file chunk is declined for each call.
Bool store_chunk(DocumentControllerRef, Ref, Ref, PersistentId*, Bool*) noexcept { return kFalse; }

}  // namespace archive_fns

}  // namespace zandrel_vocrest_ara
