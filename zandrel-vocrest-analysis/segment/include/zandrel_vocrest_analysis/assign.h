// Note assignment evidence: the tail of each note, and the potential notes one octave below
// or above a detected note whose octave the harmonics of the audio put in doubt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::assign {

using zandrel_vocrest_model::Note;

/// Settings of tails and potential notes (the `assign` member of the detection settings).
struct AssignConfig {
    float tail_hold_db = 1.0f;
    double min_tail_seconds = 0.06;
    std::uint64_t window = 4096;   // samples
    double step_seconds = 0.02;
    double edge_share = 0.2;
    std::uint64_t harmonics = 8;
    float sub_threshold_db = -35.0f;
    float odd_threshold_db = -15.0f;
    double min_hz = 40.0;
    std::uint64_t progress_batch_notes = 64;

    friend bool operator==(const AssignConfig&, const AssignConfig&) = default;
};

/// Sets the `tail` of every note: the end of its last frame whose level holds within
/// `tail_hold_db` of the note's energy, when the rest is at least `min_tail_seconds` long.
void set_tails(std::span<Note> notes, const zandrel_vocrest_model::Frames& frames, const AssignConfig& config);

/// What the potential notes are judged from: the mono mix the notes were detected in, and
/// the hop (samples per analysis frame) of the frames their curves were taken from. Both are
/// the caller's to give: an input without a rate or a hop is a contract breach.
struct PotentialInput {
    std::span<const float> audio;
    std::uint32_t sample_rate = 0;
    std::uint32_t hop = 0;
    std::span<const Note> notes;
};

/// The octave alternatives of every active, plausible note, with ids from `next_id` (advanced
/// only when the run completes). Evaluated in batches on the compute pool, with a progress
/// report after each; none when the progress answered "stop".
std::optional<std::vector<Note>> potential_notes_with_progress(const PotentialInput& input, std::uint64_t& next_id,
                                                               const AssignConfig& config,
                                                               zandrel_vocrest_math::ProgressFn& progress);

/// The same with a progress that never stops.
std::vector<Note> potential_notes(const PotentialInput& input, std::uint64_t& next_id, const AssignConfig& config);

/// One alternative of `note`: a potential note at `offset_cents` from its centre with a new id.
Note alternative(const Note& note, float offset_cents, float plausibility, std::uint64_t& next_id);

}  // namespace zandrel_vocrest_analysis::assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::assign::AssignConfig> {
    using T = zandrel_vocrest_analysis::assign::AssignConfig;
    static constexpr std::string_view name = "AssignConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("tail_hold_db", &T::tail_hold_db), field("min_tail_seconds", &T::min_tail_seconds),
        field("window", &T::window).usize(), field("step_seconds", &T::step_seconds),
        field("edge_share", &T::edge_share), field("harmonics", &T::harmonics).usize(),
        field("sub_threshold_db", &T::sub_threshold_db), field("odd_threshold_db", &T::odd_threshold_db),
        field("min_hz", &T::min_hz), field("progress_batch_notes", &T::progress_batch_notes).usize());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::assign::AssignConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::assign::AssignConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::assign::AssignConfig>;
