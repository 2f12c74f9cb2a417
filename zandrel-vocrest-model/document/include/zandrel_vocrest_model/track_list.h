// A document's list of tracks, held in blocks that copies share until one of them changes a
// block: copying the list, as every undo snapshot does, costs a count per 4,096 tracks, and a
// change copies at most one block of tracks and one group of block pointers.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/track.h"

namespace zandrel_vocrest_model {

/// The tracks of a document in list order, with copy-on-write sharing block by block.
///
/// The tracks sit in blocks of `block_size`, and the blocks in groups of `block_size` (all full
/// but the last); a copy shares every group with the original, and a change makes only the
/// group and the block it touches private. A command on one track of a document of thousands
/// therefore copies that track's block and group, not the list, and the undo history holds
/// each unchanged block once. Reading never copies: `begin`/`end`,
/// `operator[]`, `front`/`back` are const. Changing goes through `mut`, `push_back`, `insert`,
/// `erase`, `erase_if` and assignment. Const calls may run on several threads at once; a
/// changing call needs the list to itself (the owner's lock), as for any container.
class TrackList {
public:
    static constexpr std::size_t block_size = 64;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Track;
        using difference_type = std::ptrdiff_t;
        using pointer = const Track*;
        using reference = const Track&;

        const_iterator() = default;
        const_iterator(const TrackList* list, std::size_t index) : list_(list), index_(index) {}

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type n) const { return (*list_)[index_ + static_cast<std::size_t>(n)]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++index_; return was; }
        const_iterator& operator--() { --index_; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --index_; return was; }
        const_iterator& operator+=(difference_type n) { index_ += static_cast<std::size_t>(n); return *this; }
        const_iterator& operator-=(difference_type n) { index_ -= static_cast<std::size_t>(n); return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

        /// The position in the list.
        std::size_t index() const { return index_; }

    private:
        const TrackList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using value_type = Track;
    using iterator = const_iterator;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const Track&;
    using const_reference = const Track&;

    TrackList() = default;
    TrackList(std::vector<Track> tracks);   // NOLINT: a list converts from a vector on purpose
    TrackList(std::initializer_list<Track> tracks) : TrackList(std::vector<Track>(tracks)) {}
    TrackList& operator=(std::vector<Track> tracks);
    TrackList& operator=(std::initializer_list<Track> tracks) { return *this = std::vector<Track>(tracks); }

    // ---- reading (never copies) ----
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Track& operator[](std::size_t index) const {
        return groups_[index / group_size]->blocks[(index / block_size) % block_size]->tracks[index % block_size];
    }
    /// The track at `index`; throws std::out_of_range past the end.
    const Track& at(std::size_t index) const;
    const Track& front() const { return (*this)[0]; }
    const Track& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    /// The tracks as a vector of their own.
    std::vector<Track> to_vector() const;

    /// Calls `visit(index)` for each track that may differ from the track at the same place in
    /// `other` (or has none there): the tracks of a block both lists share are equal and skipped.
    template <typename Visit>
    void each_unshared(const TrackList& other, Visit&& visit) const {
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            const bool in_other = g < other.groups_.size();
            if (in_other && groups_[g] == other.groups_[g]) continue;
            const auto& blocks = groups_[g]->blocks;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                if (in_other && b < other.groups_[g]->blocks.size() && blocks[b] == other.groups_[g]->blocks[b]) continue;
                const std::size_t first = g * group_size + b * block_size;
                for (std::size_t i = 0; i < blocks[b]->tracks.size(); ++i) visit(first + i);
            }
        }
    }

    // ---- changing (makes the touched block private first) ----
    /// One track for change.
    Track& mut(std::size_t index);
    void push_back(Track track);
    /// Puts `track` before the one at `index` (at the end for `size()`); the tracks after it
    /// move, so their blocks are made again.
    void insert(std::size_t index, Track track);
    /// Takes out the track at `index`; the tracks after it move up.
    void erase(std::size_t index);
    void pop_back() { erase(size_ - 1); }
    /// Takes out every track for which `drop(track)` holds; returns how many. The tracks
    /// before the first one taken keep their blocks.
    template <typename Drop>
    std::size_t erase_if(Drop&& drop) {
        const auto first = std::find_if(begin(), end(), drop);
        if (first == end()) return 0;
        std::vector<Track> after = cut_at(first.index());
        const std::size_t dropped = std::erase_if(after, drop);
        for (Track& kept : after) push_back(std::move(kept));
        return dropped;
    }
    void clear() {
        groups_.clear();
        size_ = 0;
    }

    friend bool operator==(const TrackList& a, const TrackList& b);

private:
    struct Block {
        std::vector<Track> tracks;
    };
    struct Group {
        std::vector<std::shared_ptr<Block>> blocks;
    };
    static constexpr std::size_t group_size = block_size * block_size;   // tracks per group

    // The group, and the block, that hold (or will hold) the track at `index`, private to this list.
    Group& unique_group(std::size_t index);
    Block& unique_block(std::size_t index);
    // Takes the tracks from `index` on out of the list and returns them.
    std::vector<Track> cut_at(std::size_t index);

    std::vector<std::shared_ptr<Group>> groups_;
    std::size_t size_ = 0;
};

}  // namespace zandrel_vocrest_model

// ---- JSON form --------------------------------------------------------------

/// A track list reads and writes as a JSON array of track records.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::TrackList> {
    using List = zandrel_vocrest_model::TrackList;
    static Result<void> from_value(const Value& v, List& out, const FieldFlags& flags);
    static Result<void> from_text(TextReader& r, List& out, const FieldFlags& flags);
    static Value to_value(const List& list, const FieldFlags& flags);
    static void write(TextWriter& w, const List& list, const FieldFlags& flags);
    static Value schema(SchemaBuilder& b, const FieldFlags& flags);
};
