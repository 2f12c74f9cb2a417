// One channel of decoded audio: a contiguous run of 32-bit float samples with the part of
// std::vector's interface the code uses, held on the heap or, when long, in a file mapping
// that the process keeps only partly resident.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace zandrel_vocrest_model {

/// Samples of one channel, in an ordinary heap vector. Decoded audio, which lives as long as
/// its source and is read again and again, is marked with `allow_mapping`: once such a channel
/// holds at least `mapping_threshold()` bytes it lives in a shared mapping of an unlinked
/// temporary file (in `std::filesystem::temp_directory_path()`, gone with the mapping or the
/// process), and a background releaser hands the mapped pages back to the kernel every few
/// milliseconds, so of a long take only what was read or written lately stays resident. The
/// data stays in the file and the page cache: the next access faults the same values in
/// again. When no temporary file can be made (no folder, no space), the channel stays on the
/// heap. Render outputs are never marked: the audio threads play them without page faults.
///
/// Growing keeps the values like std::vector does, but moves them to a new place (pointers and
/// spans into the samples are invalidated); a mapping that grows keeps its file open until
/// `shrink_to_fit` and grows within it, so the samples are not copied again and the file holds
/// no more than the room asked for. A mapping made at its length holds no open file. Copies are deep and keep the mark. Not thread-safe
/// for writers; any number of threads may read at once.
class ChannelSamples {
public:
    using value_type = float;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = float&;
    using const_reference = const float&;
    using pointer = float*;
    using const_pointer = const float*;
    using iterator = float*;
    using const_iterator = const float*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ChannelSamples() = default;
    /// `count` samples of `value`.
    explicit ChannelSamples(size_type count, float value = 0.0f);
    ChannelSamples(std::initializer_list<float> values) : ChannelSamples(std::span<const float>(values)) {}
    /// A copy of `values`.
    explicit ChannelSamples(std::span<const float> values);
    template <std::input_iterator It>
    ChannelSamples(It first, It last) { assign(first, last); }
    /// Takes over a heap vector without copying.
    ChannelSamples(std::vector<float>&& values);
    /// A copy of `values` (as a vector of vectors copied its elements).
    ChannelSamples(const std::vector<float>& values) : ChannelSamples(std::span<const float>(values)) {}

    ChannelSamples(const ChannelSamples& other);
    ChannelSamples(ChannelSamples&& other) noexcept;
    ChannelSamples& operator=(const ChannelSamples& other);
    ChannelSamples& operator=(ChannelSamples&& other) noexcept;
    ChannelSamples& operator=(std::vector<float>&& values) { return *this = ChannelSamples(std::move(values)); }
    ChannelSamples& operator=(std::initializer_list<float> values) { return *this = ChannelSamples(values); }
    ~ChannelSamples();

    size_type size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_type capacity() const { return capacity_; }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](size_type i) { return data_[i]; }
    const float& operator[](size_type i) const { return data_[i]; }
    float& front() { return data_[0]; }
    const float& front() const { return data_[0]; }
    float& back() { return data_[size_ - 1]; }
    const float& back() const { return data_[size_ - 1]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const_iterator cbegin() const { return data_; }
    const_iterator cend() const { return data_ + size_; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    /// Room for `count` samples; a request of mapping size moves the samples to a mapping.
    void reserve(size_type count);
    void resize(size_type count, float value = 0.0f);
    void clear();
    /// Room for the samples held and no more; a mapping's file is cut to them.
    void shrink_to_fit();
    void push_back(float value);
    float& emplace_back(float value) { push_back(value); return back(); }
    void pop_back() { resize(size_ - 1); }
    void assign(size_type count, float value);
    template <std::input_iterator It>
    void assign(It first, It last);
    /// Inserts [first, last) before `at`; returns where the first inserted sample went.
    template <std::input_iterator It>
    iterator insert(const_iterator at, It first, It last);
    iterator insert(const_iterator at, size_type count, float value);
    iterator insert(const_iterator at, float value) { return insert(at, 1, value); }
    iterator erase(const_iterator first, const_iterator last);
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    void swap(ChannelSamples& other) noexcept;

    /// Marks the samples as decoded audio that may live in a file mapping, and moves them to
    /// one now when they are long enough.
    void allow_mapping();
    /// Whether the samples live in a file mapping (else on the heap).
    bool is_mapped() const { return mapped_bytes_ != 0; }
    /// A heap copy, for callers that need a std::vector.
    std::vector<float> to_vector() const { return {begin(), end()}; }
    /// The samples as a std::vector: handed over without a copy from the heap form.
    std::vector<float> into_vector() &&;

    /// Marked channels of at least this many bytes are mapped (default 32 MiB). Tests set it
    /// low to exercise the mapped form on short audio; 0 maps every non-empty marked channel.
    static size_type mapping_threshold();
    static void set_mapping_threshold(size_type bytes);
    /// Hands every mapped page back to the kernel now (the background releaser does this on its
    /// own period). Never changes a value.
    static void release_mapped_pages();
    /// Hands the whole mapped pages inside samples [first, first + count) back to the kernel
    /// now, for a pass that has read or written past them; does nothing in the heap form.
    /// Never changes a value. Not for the audio threads (a lock and a system call).
    void release(size_type first, size_type count) const;

    friend bool operator==(const ChannelSamples& a, const ChannelSamples& b) { return std::ranges::equal(a, b); }
    friend bool operator==(const ChannelSamples& a, const std::vector<float>& b) { return std::ranges::equal(a, b); }

private:
    // Readies the samples for a change to `count` samples: true when they are (now) mapped
    // with room for `count`, so the caller changes the mapping in place; false when they stay
    // on the heap and the caller changes heap_ (then calls sync_heap).
    bool prepare(size_type count);
    // Moves the samples to a mapping of room for `count` samples; false (nothing changed) when
    // no mapping can be made. A mapping made to grow samples already held keeps its file open,
    // so that later growth stays within it.
    bool map_with_room(size_type count, bool growing = true);
    // Opens a gap of `count` samples at `offset` in the mapped form and returns it; null when
    // the samples stay on the heap (the caller inserts into heap_, then calls sync_heap).
    float* open_gap(size_type offset, size_type count);
    // Moves the samples from the mapping to heap_ and unmaps.
    void move_to_heap(size_type room);
    // Points data_, size_ and capacity_ at heap_.
    void sync_heap() { data_ = heap_.data(); size_ = heap_.size(); capacity_ = heap_.capacity(); }
    void unmap();
    bool wants_mapping(size_type count) const;

    std::vector<float> heap_;
    float* data_ = nullptr;
    size_type size_ = 0;
    size_type capacity_ = 0;
    size_type mapped_bytes_ = 0;  // length of the mapping at data_, 0 in the heap form
    int file_ = -1;               // the mapping's file while it may still grow, else -1
    bool mappable_ = false;       // set by allow_mapping
};

// ---- implementation ---------------------------------------------------------

template <std::input_iterator It>
void ChannelSamples::assign(It first, It last) {
    clear();
    insert(end(), first, last);
}

template <std::input_iterator It>
ChannelSamples::iterator ChannelSamples::insert(const_iterator at, It first, It last) {
    const auto offset = static_cast<size_type>(at - data_);
    if constexpr (std::forward_iterator<It>) {
        const auto count = static_cast<size_type>(std::distance(first, last));
        if (count == 0) return data_ + offset;
        if constexpr (std::contiguous_iterator<It>) {
            // A source inside these samples would move under the copy: copy it out first.
            const float* source = std::to_address(first);
            if (source >= data_ && source < data_ + size_) {
                const std::vector<float> copy(first, last);
                return insert(data_ + offset, copy.begin(), copy.end());
            }
        }
        if (float* where = open_gap(offset, count)) {
            std::copy(first, last, where);
            return where;
        }
        heap_.insert(heap_.begin() + static_cast<difference_type>(offset), first, last);
        sync_heap();
        return data_ + offset;
    } else {
        std::vector<float> values;
        for (; first != last; ++first) values.push_back(*first);
        return insert(data_ + offset, values.begin(), values.end());
    }
}

}  // namespace zandrel_vocrest_model
