/*
 * Stores tracks in blocks held by groups, both through shared pointers, so that a copied list
 * shares everything and a change duplicates only the group and block it touches. Changes go
 * through unique_group() and unique_block(), while inserting and erasing cut off the tail and
 * append it again. Every block but the last is kept full, which lets a position be found by
 * division alone and lets push_back() tell from the size when a new block or group is due.
 */
#include "zandrel_vocrest_model/track_list.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model {

TrackList::TrackList(std::vector<Track> tracks) {
    for (Track& track : tracks) push_back(std::move(track));
}

TrackList& TrackList::operator=(std::vector<Track> tracks) {
    *this = TrackList(std::move(tracks));
    return *this;
}

// The checked access; mut() does no such check and needs an index below the size.
const Track& TrackList::at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("track index " + std::to_string(index) + " beyond " + std::to_string(size_));
    return (*this)[index];
}

std::vector<Track> TrackList::to_vector() const {
    std::vector<Track> tracks;
    tracks.reserve(size_);
    for (const auto& group : groups_)
        for (const auto& block : group->blocks) tracks.insert(tracks.end(), block->tracks.begin(), block->tracks.end());
    return tracks;
}

namespace {

// `held` as a pointer to its own copy when another list (an undo snapshot, a render copy)
// still reads it.
template <typename Part>
Part& unique(std::shared_ptr<Part>& held) {
    if (held.use_count() > 1) {
        held = std::make_shared<Part>(*held);
    } else {
        // Sole owner: pairs with the release of the last other owner's count decrement, so
        // that its reads are done before this list changes the part.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *held;
}

}  // namespace

TrackList::Group& TrackList::unique_group(std::size_t index) { return unique(groups_[index / group_size]); }

// The group must be made exclusive first: copying it also copies its block pointers, which makes
// the blocks count as shared, so the block is then copied as well. If block_size were 4 and
// group_size 16, track 21 would be in group 1, block (21 / 4) % 4 = 1, slot 1.
TrackList::Block& TrackList::unique_block(std::size_t index) {
    return unique(unique_group(index).blocks[(index / block_size) % block_size]);
}

// Use the reference before the list is copied again; afterwards a write through it would reach the
// copy too.
Track& TrackList::mut(std::size_t index) { return unique_block(index).tracks[index % block_size]; }

void TrackList::push_back(Track track) {
    // A size that is a multiple of group_size means that all groups are full. The group has to
    // exist before the block below is added to it, and `size_` stays the new track's position
    // until the end.
    if (size_ % group_size == 0) {
        auto group = std::make_shared<Group>();
        group->blocks.reserve(block_size);
        groups_.push_back(std::move(group));
    }
    if (size_ % block_size == 0) {
        auto block = std::make_shared<Block>();
        block->tracks.reserve(block_size);
        unique_group(size_).blocks.push_back(std::move(block));
    }
    unique_block(size_).tracks.push_back(std::move(track));
    ++size_;
}

// Removes and returns the tracks from `index` on; `index` must not exceed the size. The tail is
// copied, not moved, because other lists may still share its blocks.
std::vector<Track> TrackList::cut_at(std::size_t index) {
    std::vector<Track> after;
    after.reserve(size_ - index);
    for (std::size_t i = index; i < size_; ++i) after.push_back((*this)[i]);
    // Keep what comes before `index`: whole groups, whole blocks of its group, tracks of its block.
    const std::size_t group = index / group_size;
    // On a group boundary no group is left partly filled, so dropping pointers is enough and
    // nothing kept needs copying.
    if (index % group_size == 0) {
        groups_.resize(group);
    } else {
        groups_.resize(group + 1);
        auto& blocks = unique_group(index).blocks;
        const std::size_t block = (index / block_size) % block_size;
        if (index % block_size == 0) {
            blocks.resize(block);
        } else {
            blocks.resize(block + 1);
            // With blocks of 4 and groups of 16, cutting at 21 keeps two groups, two blocks in the
            // second, and one track in the last of these.
            unique_block(index).tracks.resize(index % block_size);
        }
    }
    // push_back() picks the next slot from `size_`, so it must match the shortened storage before
    // anything is appended.
    size_ = index;
    return after;
}

// Every track after `index` is copied and appended again, so the cost grows with the length of the
// tail. An index equal to the size appends.
void TrackList::insert(std::size_t index, Track track) {
    std::vector<Track> after = cut_at(index);
    push_back(std::move(track));
    for (Track& moved : after) push_back(std::move(moved));
}

void TrackList::erase(std::size_t index) {
    std::vector<Track> after = cut_at(index);
    // Starts at 1 because after[0] is the erased track.
    for (std::size_t i = 1; i < after.size(); ++i) push_back(std::move(after[i]));
}

// Equal sizes mean the same layout of groups and blocks, so both sides can be walked with one
// index. Shared groups and blocks are skipped by pointer, which makes comparing with a recent copy
// cheap.
bool operator==(const TrackList& a, const TrackList& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t g = 0; g < a.groups_.size(); ++g) {
        if (a.groups_[g] == b.groups_[g]) continue;
        const auto& left = a.groups_[g]->blocks;
        const auto& right = b.groups_[g]->blocks;
        for (std::size_t k = 0; k < left.size(); ++k)
            if (left[k] != right[k] && left[k]->tracks != right[k]->tracks) return false;
    }
    return true;
}

}  // namespace zandrel_vocrest_model

// ---- JSON form --------------------------------------------------------------

namespace zandrel_vocrest_json {

namespace {
using TrackVector = std::vector<zandrel_vocrest_model::Track>;
}  // namespace

Result<void> Codec<zandrel_vocrest_model::TrackList>::from_value(const Value& v, zandrel_vocrest_model::TrackList& out,
                                                                 const FieldFlags& flags) {
    TrackVector tracks;
    auto read = Codec<TrackVector>::from_value(v, tracks, flags);
    if (!read) return read;
    // The assignment rebuilds the groups and blocks from the vector, and only once the read has
    // succeeded.
    out = std::move(tracks);
    return {};
}
Result<void> Codec<zandrel_vocrest_model::TrackList>::from_text(TextReader& r, zandrel_vocrest_model::TrackList& out,
                                                                const FieldFlags& flags) {
    TrackVector tracks;
    auto read = Codec<TrackVector>::from_text(r, tracks, flags);
    if (!read) return read;
    out = std::move(tracks);
    return {};
}
Value Codec<zandrel_vocrest_model::TrackList>::to_value(const zandrel_vocrest_model::TrackList& list,
                                                        const FieldFlags& flags) {
    // Goes through the list track by track, which avoids the full copy that to_vector() would
    // make.
    Array items;
    items.reserve(list.size());
    for (const auto& track : list) items.push_back(Codec<zandrel_vocrest_model::Track>::to_value(track, flags));
    return Value(std::move(items));
}
void Codec<zandrel_vocrest_model::TrackList>::write(TextWriter& w, const zandrel_vocrest_model::TrackList& list,
                                                    const FieldFlags& flags) {
    w.begin_array();
    for (const auto& track : list) Codec<zandrel_vocrest_model::Track>::write(w, track, flags);
    w.end_array();
}
Value Codec<zandrel_vocrest_model::TrackList>::schema(SchemaBuilder& b, const FieldFlags& flags) {
    return Codec<TrackVector>::schema(b, flags);
}

}  // namespace zandrel_vocrest_json
