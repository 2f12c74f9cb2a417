#include "zandrel_vocrest_model/source.h"

#include <algorithm>
#include <atomic>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

Analysis& Source::analysis_mut() {
    if (!analysis) {
        analysis = std::make_shared<Analysis>();
    } else if (analysis.use_count() > 1) {
        analysis = std::make_shared<Analysis>(*analysis);
    } else {
        // Sole owner: the last other holder's reads are done before this change.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    // Sole owner of an analysis made by `share` (a non-const object): safe to change.
    return const_cast<Analysis&>(*analysis);
}

void Source::sort_notes() {
    if (notes.size() < 2) return;
    std::vector<Note>& list = notes.edit();
    std::stable_sort(list.begin(), list.end(), [](const Note& a, const Note& b) {
        if (a.span.start != b.span.start) return a.span.start < b.span.start;
        return zandrel_vocrest_math::numeric::total_cmp(a.analysed.centre_cents, b.analysed.centre_cents) < 0;
    });
}

}  // namespace zandrel_vocrest_model
