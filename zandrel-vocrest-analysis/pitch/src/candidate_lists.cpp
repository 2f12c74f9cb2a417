/*
 * Packs per-frame candidate lists into one flat array, with frame i's items at [offsets_[i],
 * offsets_[i + 1]).
 */
#include "zandrel_vocrest_analysis/frames.h"

namespace zandrel_vocrest_analysis::frames {

CandidateLists CandidateLists::from(const std::vector<std::vector<Candidate>>& lists) {
    CandidateLists out;
    std::size_t items = 0;
    for (const auto& list : lists) items += list.size();
    out.reserve(lists.size(), items);
    for (const auto& list : lists) out.push_frame(list);
    return out;
}

void CandidateLists::push_frame(std::span<const Candidate> list) {
    items_.insert(items_.end(), list.begin(), list.end());
    offsets_.push_back(static_cast<std::uint32_t>(items_.size()));
}

void CandidateLists::reserve(std::size_t frames, std::size_t items) {
    offsets_.reserve(frames + 1);
    items_.reserve(items);
}

void CandidateLists::clear() {
    items_.clear();
    // The leading 0 must stay, as push_frame appends only end positions: pushing 3 items and then
    // none gives 0, 3, 3.
    offsets_.assign(1, 0);
}

}  // namespace zandrel_vocrest_analysis::frames
