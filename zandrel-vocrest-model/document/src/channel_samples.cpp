/*
 * Stores a growable run of float samples in a heap vector, or, once it is long enough and mapping
 * is allowed, in a shared mapping of a nameless temporary file. The data pointer, size and
 * capacity describe whichever storage is in use, so each direct change to the vector is followed
 * by a sync. Growing edits first ask for room and learn whether to write into the mapping or leave
 * the work to the vector. When no mapping can be made or enlarged, the samples go on living on the
 * heap.
 */
#include "zandrel_vocrest_model/channel_samples.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "zandrel_vocrest_math/mapped_pages.h"

namespace zandrel_vocrest_model {

namespace {

// 32 MiB, which is 8,388,608 samples of four bytes.
constexpr std::size_t default_mapping_threshold = std::size_t{32} << 20;
std::atomic<std::size_t> mapping_threshold_bytes{default_mapping_threshold};

// An unnamed file in the temporary folder, or -1. Where the file system cannot make unnamed
// files, a named one is unlinked at once: no file outlives the process either way.
int open_temporary_file() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return -1;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = (folder / "zandrel-vocrest-samples-XXXXXX").string();
    // The call writes the chosen name over the X characters, so the unlink below removes the file
    // really made.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

// With 4096-byte pages, 5000 bytes become 8192, while 4096 and 0 stay as they are.
std::size_t page_rounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// A shared mapping of `bytes` (page-rounded) of a fresh temporary file, registered with the
// page releaser, and the file, kept open so that the mapping can grow within it; null (and -1)
// when none can be made.
std::pair<float*, int> map_file(std::size_t bytes) {
    const int fd = open_temporary_file();
    if (fd < 0) return {nullptr, -1};
    void* at = MAP_FAILED;
    // The blocks are reserved now: a full disk refuses here instead of faulting a later write.
    if (::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) == 0)
        at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Covers a failed reservation as well, since the address then still holds its starting value.
    if (at == MAP_FAILED) {
        ::close(fd);
        return {nullptr, -1};
    }
    zandrel_vocrest_math::mapped_pages::add(at, bytes);
    return {static_cast<float*>(at), fd};
}

// The mapping of `old_bytes` at `at` moved to `bytes` of its file (which holds that many), or
// null with the mapping as it was. Unregistered while it moves.
float* remap(float* at, std::size_t old_bytes, std::size_t bytes) {
    zandrel_vocrest_math::mapped_pages::remove(at);
    // The address may change, so pointers and iterators into the old mapping are dead after a
    // success.
    void* moved = ::mremap(at, old_bytes, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        zandrel_vocrest_math::mapped_pages::add(at, old_bytes);
        return nullptr;
    }
    zandrel_vocrest_math::mapped_pages::add(moved, bytes);
    return static_cast<float*>(moved);
}

}  // namespace

// The threshold is in bytes and the count in samples. The test for zero matters when the threshold
// is 0: an empty mapping cannot be made.
bool ChannelSamples::wants_mapping(size_type count) const {
    return mappable_ && count != 0 && count >= mapping_threshold_bytes.load(std::memory_order_relaxed) / sizeof(float);
}

// Samples already long enough move from the heap at once; if that fails they stay there.
void ChannelSamples::allow_mapping() {
    mappable_ = true;
    if (!is_mapped() && wants_mapping(size_)) map_with_room(size_, false);
}

// Heap samples are handed over without a copy, leaving this object empty; mapped ones have to be
// copied and stay here too.
std::vector<float> ChannelSamples::into_vector() && {
    if (is_mapped()) return to_vector();
    std::vector<float> out = std::move(heap_);
    heap_.clear();
    sync_heap();
    return out;
}

ChannelSamples::size_type ChannelSamples::mapping_threshold() { return mapping_threshold_bytes.load(); }

void ChannelSamples::set_mapping_threshold(size_type bytes) { mapping_threshold_bytes.store(bytes); }

void ChannelSamples::release_mapped_pages() { zandrel_vocrest_math::mapped_pages::release_all(); }

// The range is clamped to the samples held: with 10 samples, first 8 and count 5 release the last
// 2.
void ChannelSamples::release(size_type first, size_type count) const {
    if (!is_mapped() || first >= size_) return;
    zandrel_vocrest_math::mapped_pages::release({data_ + first, std::min(count, size_ - first)});
}

ChannelSamples::ChannelSamples(size_type count, float value) { resize(count, value); }

ChannelSamples::ChannelSamples(std::span<const float> values) { insert(end(), values.begin(), values.end()); }

ChannelSamples::ChannelSamples(std::vector<float>&& values) : heap_(std::move(values)) { sync_heap(); }

ChannelSamples::ChannelSamples(const ChannelSamples& other) : mappable_(other.mappable_) {
    insert(end(), other.begin(), other.end());
}

ChannelSamples::ChannelSamples(ChannelSamples&& other) noexcept { swap(other); }

ChannelSamples& ChannelSamples::operator=(const ChannelSamples& other) {
    // The copy is complete before this object changes, so a failed allocation leaves the old
    // samples in place.
    if (this != &other) *this = ChannelSamples(other);
    return *this;
}

ChannelSamples& ChannelSamples::operator=(ChannelSamples&& other) noexcept {
    if (this != &other) {
        // Going through a temporary frees the old storage here, instead of handing it to the
        // source as a plain swap would.
        ChannelSamples taken(std::move(other));
        swap(taken);
    }
    return *this;
}

ChannelSamples::~ChannelSamples() { unmap(); }

void ChannelSamples::swap(ChannelSamples& other) noexcept {
    heap_.swap(other.heap_);  // the heap arrays keep their addresses
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
    std::swap(file_, other.file_);
    std::swap(mappable_, other.mappable_);
}

// Resets the size as well, so callers that keep the samples must save both before calling.
void ChannelSamples::unmap() {
    if (!is_mapped()) return;
    zandrel_vocrest_math::mapped_pages::remove(data_);
    ::munmap(data_, mapped_bytes_);
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    data_ = nullptr;
    size_ = capacity_ = mapped_bytes_ = 0;
}

// Makes room for `count` samples, which must be at least the current size. On false the samples
// and their storage are unchanged.
bool ChannelSamples::map_with_room(size_type count, bool growing) {
    const size_type bytes = page_rounded(count * sizeof(float));
    // Within its own file: the samples stay where they are written.
    if (is_mapped() && file_ >= 0 && bytes > mapped_bytes_ &&
        ::posix_fallocate(file_, 0, static_cast<off_t>(bytes)) == 0)
        if (float* moved = remap(data_, mapped_bytes_, bytes)) {
            data_ = moved;
            capacity_ = bytes / sizeof(float);
            mapped_bytes_ = bytes;
            return true;
        }
    // Reached for a first mapping, for one whose file was closed, and when the file could not be
    // extended.
    const auto [at, file] = map_file(bytes);
    if (at == nullptr) return false;
    std::copy(data_, data_ + size_, at);
    const size_type size = size_;
    if (is_mapped()) {
        unmap();
    } else {
        // Swapping with a temporary gives the array back; clear would keep its capacity.
        std::vector<float>().swap(heap_);
    }
    data_ = at;
    size_ = size;
    capacity_ = bytes / sizeof(float);
    mapped_bytes_ = bytes;
    file_ = file;
    // An array mapped while still empty, as by an early reserve, is treated as having its final
    // size. Later growth then needs a new file and a copy.
    if (!growing || size == 0) {
        ::close(file_);   // the mapping keeps the file
        file_ = -1;
    }
    return true;
}

void ChannelSamples::move_to_heap(size_type room) {
    std::vector<float> values;
    values.reserve(std::max(room, size_));
    values.assign(data_, data_ + size_);
    unmap();
    heap_ = std::move(values);
    sync_heap();
}

// True means the samples are mapped with room for `count`, so the caller writes through data_.
// False means they are on the heap, perhaps only just moved there, and the caller must edit heap_
// and sync. From 100 samples, asking for 101 makes room for 200, asking for 500 makes room for
// 500.
bool ChannelSamples::prepare(size_type count) {
    if (count <= capacity_) return is_mapped();
    // Room grows geometrically, as a vector's does, so that appending stays linear.
    const size_type room = std::max(count, 2 * size_);
    if (is_mapped()) {
        if (map_with_room(room)) return true;
        move_to_heap(room);
        return false;
    }
    // Tests the count asked for, not the doubled room, so doubling alone does not push a short
    // array into a file.
    return wants_mapping(count) && map_with_room(room);
}

// Takes the count as given, without doubling.
void ChannelSamples::reserve(size_type count) {
    if (count <= capacity_) return;
    if (is_mapped() || wants_mapping(count)) {
        if (map_with_room(count)) return;
        if (is_mapped()) move_to_heap(count);
    }
    heap_.reserve(count);
    sync_heap();
}

void ChannelSamples::resize(size_type count, float value) {
    if (count <= size_ && is_mapped()) {
        // Shrinking a mapping keeps its room; shrink_to_fit gives it back.
        size_ = count;
        return;
    }
    if (count > size_ && prepare(count)) {
        std::fill(data_ + size_, data_ + count, value);
        size_ = count;
        return;
    }
    heap_.resize(count, value);
    sync_heap();
}

void ChannelSamples::clear() { resize(0); }

void ChannelSamples::shrink_to_fit() {
    if (is_mapped()) {
        if (!wants_mapping(size_)) {
            move_to_heap(size_);
            return;
        }
        // The file is cut to the samples; it grows no more, so it is let go of.
        const size_type bytes = page_rounded(size_ * sizeof(float));
        if (file_ >= 0 && bytes < mapped_bytes_)
            if (float* moved = remap(data_, mapped_bytes_, bytes)) {
                // The mapping is cut before the file, because touching a mapped page beyond the
                // file's end raises SIGBUS.
                data_ = moved;
                capacity_ = bytes / sizeof(float);
                mapped_bytes_ = bytes;
                (void)::ftruncate(file_, static_cast<off_t>(bytes));
            }
        if (file_ >= 0) ::close(file_);
        file_ = -1;
        return;
    }
    heap_.shrink_to_fit();
    sync_heap();
}

// The value is passed by copy, so pushing one of the array's own samples survives a move of the
// storage.
void ChannelSamples::push_back(float value) {
    if (prepare(size_ + 1)) {
        data_[size_++] = value;
        return;
    }
    heap_.push_back(value);
    sync_heap();
}

void ChannelSamples::assign(size_type count, float value) {
    // Without this, resize would fill just the added tail and keep the old samples before it.
    clear();
    resize(count, value);
}

ChannelSamples::iterator ChannelSamples::insert(const_iterator at, size_type count, float value) {
    // Kept as an offset because making room can move the storage and leave `at` dangling.
    const auto offset = static_cast<size_type>(at - data_);
    if (count == 0) return data_ + offset;
    if (float* where = open_gap(offset, count)) {
        std::fill(where, where + count, value);
        return where;
    }
    heap_.insert(heap_.begin() + static_cast<difference_type>(offset), count, value);
    sync_heap();
    return data_ + offset;
}

// Opening 2 places at offset 1 turns a b c into a _ _ b c, the gap holding stale values for the
// caller to fill. Null means the heap vector must do the insert.
float* ChannelSamples::open_gap(size_type offset, size_type count) {
    if (!prepare(size_ + count)) return nullptr;
    float* where = data_ + offset;
    // Copied from the back, since the ranges overlap and the target lies later.
    std::copy_backward(where, data_ + size_, data_ + size_ + count);
    size_ += count;
    return where;
}

ChannelSamples::iterator ChannelSamples::erase(const_iterator first, const_iterator last) {
    const auto offset = static_cast<size_type>(first - data_);
    const auto count = static_cast<size_type>(last - first);
    if (!is_mapped()) {
        const auto from = heap_.begin() + static_cast<difference_type>(offset);
        heap_.erase(from, from + static_cast<difference_type>(count));
        sync_heap();
        return data_ + offset;
    }
    // A forward copy is right here, as the target lies before the source: erasing 2 at offset 1 of
    // a b c d leaves a d.
    std::copy(data_ + offset + count, data_ + size_, data_ + offset);
    size_ -= count;
    return data_ + offset;
}

}  // namespace zandrel_vocrest_model
