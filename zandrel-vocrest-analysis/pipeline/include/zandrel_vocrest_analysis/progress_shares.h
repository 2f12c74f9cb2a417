// The bar positions of the detection stages, and the adapter of the beat stage that
// remembers the outer answer.
#pragma once

#include <tuple>

#include "zandrel_vocrest_analysis/progress.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis {

/// Positions on the bar (cumulative, not widths) at which the stages of a detection end.
/// Nothing checks that they rise or lie within 0 to 1.
struct ProgressShares {
    float frames = 0.07f;
    float track = 0.25f;
    float onsets = 0.30f;
    float notes = 0.38f;
    float finish = 0.42f;
    float potential = 0.5f;

    friend bool operator==(const ProgressShares&, const ProgressShares&) = default;
};

/// x -> potential + x * (1 - potential), remembering the outer answer in `answer`
/// (the beat stage reads it after the beat tracker returns). Borrows `outer` and `answer`.
ProgressFn remembered_answer(ProgressFn& outer, const ProgressShares& shares, bool& answer);

}  // namespace zandrel_vocrest_analysis

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::ProgressShares> {
    using T = zandrel_vocrest_analysis::ProgressShares;
    static constexpr std::string_view name = "ProgressShares";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("frames", &T::frames), field("track", &T::track), field("onsets", &T::onsets),
        field("notes", &T::notes), field("finish", &T::finish), field("potential", &T::potential));
};
