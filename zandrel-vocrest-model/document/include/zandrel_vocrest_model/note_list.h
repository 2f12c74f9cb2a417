// A source's list of notes, shared between copies until one of them changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_model {

/// The notes of a source in stored order, with copy-on-write sharing and a lookup by note id.
///
/// Every undoable command snapshots the whole document, so copying a note list only shares
/// the notes (one reference count); when a copy then changes, its notes are copied, and even
/// then their analysed curves stay shared (`SharedCurve`). Reading never copies: `begin`/`end`,
/// `operator[]`, `find` are const. Changing goes through the mutating calls (`edit`, `mut`, `find_mut`, `push_back`,
/// ...), which first make this list's notes private when another copy still shares them.
///
/// The id lookup keeps a hash index that is built on first use and shared with the copies;
/// `edit` drops it, `mut` and `find_mut` keep it (do not change a note's `id` through them;
/// use `edit` for that). Const calls may run on several threads at once; a mutating call needs
/// the list to itself (the owner's lock), as for any container.
class NoteList {
public:
    using value_type = Note;
    using const_iterator = std::vector<Note>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    NoteList() = default;
    NoteList(std::vector<Note> notes);   // NOLINT: a list converts from a vector on purpose
    NoteList(std::initializer_list<Note> notes) : NoteList(std::vector<Note>(notes)) {}
    NoteList& operator=(std::vector<Note> notes);

    // ---- reading (never copies) ----
    std::size_t size() const { return block_ ? block_->notes.size() : 0; }
    bool empty() const { return size() == 0; }
    const Note& operator[](std::size_t index) const { return block_->notes[index]; }
    const Note& front() const { return block_->notes.front(); }
    const Note& back() const { return block_->notes.back(); }
    const_iterator begin() const { return view().begin(); }
    const_iterator end() const { return view().end(); }
    const std::vector<Note>& view() const;
    /// The first note with this id, or nullptr. Constant time after the first call.
    const Note* find(std::uint64_t id) const;
    /// Index of the first note with this id.
    std::optional<std::size_t> index_of(std::uint64_t id) const;

    // ---- changing (makes the notes private first) ----
    /// The whole vector for any change (sorting, inserting, changing ids). Drops the id index;
    /// do not keep the reference across other calls on the list.
    std::vector<Note>& edit();
    /// One note for change; keeps the id index.
    Note& mut(std::size_t index);
    /// The first note with this id for change, or nullptr; keeps the id index.
    Note* find_mut(std::uint64_t id);
    void push_back(Note note) { edit().push_back(std::move(note)); }
    void clear() { block_.reset(); }
    void reserve(std::size_t count) { edit().reserve(count); }

    /// True when both lists share one block of notes (no copy has been made since).
    bool shares_with(const NoteList& other) const { return block_ && block_ == other.block_; }

    friend bool operator==(const NoteList& a, const NoteList& b) {
        return a.block_ == b.block_ || a.view() == b.view();
    }

private:
    enum class IndexState : unsigned char { none, fresh, maybe_stale };
    struct Block {
        std::vector<Note> notes;
        std::mutex index_mutex;
        std::unordered_map<std::uint64_t, std::size_t> index;
        IndexState state = IndexState::none;
    };

    Block& unique_block();
    std::optional<std::size_t> lookup(std::uint64_t id) const;

    std::shared_ptr<Block> block_;
};

}  // namespace zandrel_vocrest_model

// ---- JSON form --------------------------------------------------------------

/// A note list reads and writes as a JSON array of note records.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::NoteList> {
    using List = zandrel_vocrest_model::NoteList;
    static Result<void> from_value(const Value& v, List& out, const FieldFlags& flags);
    static Result<void> from_text(TextReader& r, List& out, const FieldFlags& flags);
    static Value to_value(const List& list, const FieldFlags& flags);
    static void write(TextWriter& w, const List& list, const FieldFlags& flags);
    static Value schema(SchemaBuilder& b, const FieldFlags& flags);
};
