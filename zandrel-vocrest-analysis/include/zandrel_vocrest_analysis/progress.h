// Progress on one bar and cancellation: the callback every long analysis operation takes,
// the bar positions of the detection stages, and the adapters that map a stage's own
// 0-to-1 fraction onto its slice of the bar.
#pragma once

#include <atomic>
#include <functional>

namespace zandrel_vocrest_analysis {

/// The progress callback: takes the fraction done (0 to 1 on the receiver's own bar) and
/// answers true to go on, false to stop. Borrowed for the call that receives it and called
/// only on the thread that runs that operation.
using ProgressFn = std::function<bool(float)>;

/// The error value of an operation whose callback answered "stop". Carries nothing.
struct Cancelled {
    friend bool operator==(Cancelled, Cancelled) = default;
};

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

namespace progress {

// Each adapter borrows `outer`, which must outlive it, and returns the outer answer.

/// x -> x * share (the frame-analysis stage).
ProgressFn scale(ProgressFn& outer, float share);

/// x -> a + x * (b - a) (the tracking stage between two consecutive shares).
ProgressFn between(ProgressFn& outer, float a, float b);

/// x -> start + x * span (the potential-note stage, the network piece loop).
ProgressFn start_and_span(ProgressFn& outer, float start, float span);

/// x -> start + x * (1 - start) (the octave checks inside tracking).
ProgressFn to_the_end(ProgressFn& outer, float start);

/// x -> potential + x * (1 - potential), remembering the outer answer in `answer`
/// (the beat stage reads it after the beat tracker returns).
ProgressFn remembered_answer(ProgressFn& outer, const ProgressShares& shares, bool& answer);

/// Writes x to `fraction` and answers "continue" while `stop` is clear; calls no outer
/// callback. For work on another thread whose owner combines the fractions.
ProgressFn fraction_cell(std::atomic<float>& fraction, const std::atomic<bool>& stop);

/// Answers "continue" while `stop` is clear and "stop" once it is set.
ProgressFn stop_flag(const std::atomic<bool>& stop);

/// Answers "continue" always and reports nothing.
ProgressFn never_cancels();

}  // namespace progress
}  // namespace zandrel_vocrest_analysis
