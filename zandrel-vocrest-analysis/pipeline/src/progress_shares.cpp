/*
 * Maps a stage's 0 to 1 progress onto shares.potential to 1 and keeps the latest reply; both
 * references must outlive the function.
 */
#include "zandrel_vocrest_analysis/progress_shares.h"

namespace zandrel_vocrest_analysis {

ProgressFn remembered_answer(ProgressFn& outer, const ProgressShares& shares, bool& answer) {
    const float start = shares.potential;
    const float span = 1.0f - shares.potential;
    return [&outer, &answer, start, span](float x) {
        answer = outer(start + x * span);
        return answer;
    };
}

}  // namespace zandrel_vocrest_analysis
