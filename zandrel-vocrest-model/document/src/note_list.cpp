/*
 * Keeps notes in a block that copies of the list share until one of them changes it, and finds
 * notes by id through an index built on demand. Every change passes through unique_block(), which
 * gives the list its own block, and then marks the index as dropped or doubtful. Lookups check
 * each index hit against the note itself and rebuild the index when it cannot be relied on. An
 * empty list may have no block at all, so the readers handle a null one.
 */
#include "zandrel_vocrest_model/note_list.h"

#include <atomic>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model {

NoteList::NoteList(std::vector<Note> notes) {
    if (!notes.empty()) {
        block_ = std::make_shared<Block>();
        block_->notes = std::move(notes);
    }
}

NoteList& NoteList::operator=(std::vector<Note> notes) {
    *this = NoteList(std::move(notes));
    return *this;
}

const std::vector<Note>& NoteList::view() const {
    static const std::vector<Note> empty_notes;
    return block_ ? block_->notes : empty_notes;
}

// Only the notes are copied, in the same order, so positions found before the call still hold
// after it. The new block has its own mutex and index.
NoteList::Block& NoteList::unique_block() {
    if (!block_) {
        block_ = std::make_shared<Block>();
    } else if (block_.use_count() > 1) {
        // Another copy (an undo snapshot, a render copy) still reads these notes.
        auto copy = std::make_shared<Block>();
        copy->notes = block_->notes;
        block_ = std::move(copy);
    } else {
        // Sole owner: pairs with the release of the last other owner's count decrement, so
        // that its reads are done before this list changes the notes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *block_;
}

// The caller may add, remove or reorder notes, which can shift every position, so the index is
// dropped entirely.
std::vector<Note>& NoteList::edit() {
    Block& block = unique_block();
    std::lock_guard lock(block.index_mutex);
    block.state = IndexState::none;
    block.index.clear();
    return block.notes;
}

// The caller may change the note's id but not the positions, so a fresh index is kept and only
// marked doubtful. `index` is not checked and must be below the note count.
Note& NoteList::mut(std::size_t index) {
    Block& block = unique_block();
    std::lock_guard lock(block.index_mutex);
    if (block.state == IndexState::fresh) block.state = IndexState::maybe_stale;
    return block.notes[index];
}

// Works with a position rather than a pointer, because mut() may move the list to a copied block.
Note* NoteList::find_mut(std::uint64_t id) {
    const auto index = lookup(id);
    if (!index) return nullptr;
    return &mut(*index);
}

const Note* NoteList::find(std::uint64_t id) const {
    const auto index = lookup(id);
    return index ? &block_->notes[*index] : nullptr;
}

std::optional<std::size_t> NoteList::index_of(std::uint64_t id) const { return lookup(id); }

// Const lookups still write the index, and lists sharing a block share that index, hence the lock.
// Example: ids 5 and 7 are indexed at 0 and 1, then mut(1) changes 7 to 9. Looking up 9 misses in
// a doubtful index, which is rebuilt, and the second attempt returns 1. Looking up 7 finds
// position 1 but a different id there, so it rebuilds, misses and returns nothing.
std::optional<std::size_t> NoteList::lookup(std::uint64_t id) const {
    if (!block_) return std::nullopt;
    Block& block = *block_;
    std::lock_guard lock(block.index_mutex);
    auto rebuild = [&block] {
        block.index.clear();
        block.index.reserve(block.notes.size());
        // emplace keeps the first note of an id, as a scan in order would find it.
        for (std::size_t i = 0; i < block.notes.size(); ++i) block.index.emplace(block.notes[i].id, i);
        block.state = IndexState::fresh;
    };
    if (block.state == IndexState::none) rebuild();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto found = block.index.find(id);
        if (found != block.index.end() && found->second < block.notes.size() &&
            block.notes[found->second].id == id) {
            return found->second;
        }
        // A miss or a stale entry: trust it only when the index was built since the last change.
        if (block.state == IndexState::fresh && found == block.index.end()) return std::nullopt;
        rebuild();
    }
    return std::nullopt;
}

}  // namespace zandrel_vocrest_model

// ---- JSON form --------------------------------------------------------------

namespace zandrel_vocrest_json {

namespace {
using NoteVector = std::vector<zandrel_vocrest_model::Note>;
}  // namespace

// `out` is assigned only after the whole list has been read, so an error leaves its old notes in
// place.
Result<void> Codec<zandrel_vocrest_model::NoteList>::from_value(const Value& v, zandrel_vocrest_model::NoteList& out, const FieldFlags& flags) {
    NoteVector notes;
    auto read = Codec<NoteVector>::from_value(v, notes, flags);
    if (!read) return read;
    out = std::move(notes);
    return {};
}
Result<void> Codec<zandrel_vocrest_model::NoteList>::from_text(TextReader& r, zandrel_vocrest_model::NoteList& out, const FieldFlags& flags) {
    NoteVector notes;
    auto read = Codec<NoteVector>::from_text(r, notes, flags);
    if (!read) return read;
    out = std::move(notes);
    return {};
}
Value Codec<zandrel_vocrest_model::NoteList>::to_value(const zandrel_vocrest_model::NoteList& list, const FieldFlags& flags) { return Codec<NoteVector>::to_value(list.view(), flags); }
void Codec<zandrel_vocrest_model::NoteList>::write(TextWriter& w, const zandrel_vocrest_model::NoteList& list, const FieldFlags& flags) {
    Codec<NoteVector>::write(w, list.view(), flags);
}
Value Codec<zandrel_vocrest_model::NoteList>::schema(SchemaBuilder& b, const FieldFlags& flags) { return Codec<NoteVector>::schema(b, flags); }

}  // namespace zandrel_vocrest_json
