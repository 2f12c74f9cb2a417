// Regions of a source render: which source spans the edits change, how they are joined,
// extended and split, the notes and shift curves of each region and the engine it renders with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_render/source_view.h"

namespace zandrel_vocrest_render {

/// Active: the assignment's `activated` when set, else the kind `active`.
bool is_active(const zandrel_vocrest_model::Note& note);

/// The notes overlapping a region, in note order, and the note before them.
struct RegionNotes {
    std::vector<const zandrel_vocrest_model::Note*> notes;
    const zandrel_vocrest_model::Note* previous = nullptr;
};
RegionNotes region_notes(std::span<const zandrel_vocrest_model::Note> notes, std::int64_t start, std::int64_t end);

/// A source's notes by start and by end, so that the notes about a region are looked up rather
/// than met one by one: a long take plans thousands of regions over thousands of notes. Borrows
/// the notes, which must not change while it is used.
class NoteIndex {
public:
    explicit NoteIndex(std::span<const zandrel_vocrest_model::Note> notes);
    std::span<const zandrel_vocrest_model::Note> notes() const { return notes_; }
    /// The notes reaching into [start, end) in note order; `touching`: into [start, end], so
    /// that a note ending at `start` or starting at `end` counts too.
    std::vector<const zandrel_vocrest_model::Note*> reaching(std::int64_t start, std::int64_t end, bool touching) const;
    /// Of the notes ending at or before `at`, the one ending last (the later in note order
    /// among equals); null without one.
    const zandrel_vocrest_model::Note* ending_by(std::int64_t at) const;

private:
    std::span<const zandrel_vocrest_model::Note> notes_;
    std::vector<std::size_t> by_start_, by_end_;
    std::vector<std::int64_t> latest_end_;  // the latest end among by_start_[0..k]
};

/// `region_notes` looked up in `index` (of the same notes).
RegionNotes region_notes(const NoteIndex& index, std::int64_t start, std::int64_t end);

/// The source spans that the edits change: the time map's changed spans and the edited notes,
/// widened to whole notes and by the reach of transitions and start glides; sorted, apart.
std::vector<zandrel_vocrest_model::SampleSpan> dirty_regions(std::span<const zandrel_vocrest_model::Note> notes,
                                                             const TimeMap& time_map, std::int64_t length,
                                                             std::uint32_t sample_rate, float formant_cents,
                                                             const pitch::PitchConfig& pitch_config);

/// The final regions of a source: dirty regions with the traced spans, edges in unvoiced
/// material moved outward for the harmonic engine, and optional cuts in unvoiced stretches.
/// `kept_cuts`, when given, holds the cuts found before in the same audio (see `KeptPlanning`): a
/// region they hold for is not searched again, and it is left with this call's regions' cuts.
std::vector<zandrel_vocrest_model::SampleSpan> join_regions(const SourceInput& input, const psola::SourceView& view,
                                                            const TimeMap& time_map, std::int64_t length,
                                                            const RenderConfig& config, bool harmonic,
                                                            std::shared_ptr<detail::KeptCuts>* kept_cuts = nullptr);

/// The regions in output positions; empty for an unedited input.
std::vector<zandrel_vocrest_model::SampleSpan> render_regions(const SourceInput& input, const RenderConfig& config);

/// A region's shift curves: from the traced shift when the source has one, else from its
/// notes, faded to zero at a soft separation from an unedited neighbour.
ShiftCurves region_curves(const SourceInput& input, std::int64_t start, std::int64_t end,
                          std::span<const zandrel_vocrest_model::Note* const> notes,
                          const zandrel_vocrest_model::Note* previous,
                          const zandrel_vocrest_model::AlgorithmParams& params,
                          const pitch::PitchConfig& pitch_config, const RenderConfig& config);

/// The engine of a region from the source's engine, its material and the size of its shifts.
RenderEngine region_engine(const SourceInput& input, const ShiftCurves& curves, std::int64_t start, std::int64_t end,
                           const RenderConfig& config);

/// The engine a region renders with and the curves that engine is given: the choice is made
/// on the region's curves, and a resample region gets curves without the stamp lead unless
/// the resample settings keep it. Every caller that asks how a region renders goes through this.
struct RegionChoice {
    RenderEngine engine = RenderEngine::psola;
    ShiftCurves curves;
};
/// Choices are kept for the windows that follow: one is made again only when the notes
/// reaching into or touching the region, the one before it, the pitch track or the settings
/// differ from those it was made from (a traced shift's choices are made every time).
/// `index`, when given and of the input's notes, looks up the notes a kept choice read.
RegionChoice choose_region(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                           const NoteIndex* index = nullptr);
/// The parts of `choose_region`, for a caller that keeps a new choice only once its urgent
/// work is done: the kept choice, when one answers; a new choice, not kept; and keeping one.
std::optional<RegionChoice> kept_choice(const SourceInput& input, std::int64_t start, std::int64_t end,
                                        const RenderConfig& config, const NoteIndex* index = nullptr);
RegionChoice new_choice(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                        const NoteIndex* index = nullptr);
void keep_choice(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                 const RegionChoice& choice, const NoteIndex* index = nullptr);
/// How many choices `choose_region` has made rather than found kept, since the process began.
std::uint64_t region_choices_made();

struct RegionEngine {
    zandrel_vocrest_model::SampleSpan region;
    RenderEngine engine = RenderEngine::psola;
    friend bool operator==(const RegionEngine&, const RegionEngine&) = default;
};
/// The regions of a source (source positions) with the engine each renders with; empty for an
/// unedited input.
std::vector<RegionEngine> region_engines(const SourceInput& input, const RenderConfig& config);

/// The ids of the notes whose pitch offset a render would leave unapplied because the
/// resample engine returns their region through its quiet bypass; empty unless the bypass is
/// switched on. Uses the render's own planning: the repaired F0, the same regions, engines and
/// curves as the render itself.
std::vector<std::uint64_t> quiet_bypassed_notes(const SourceInput& input, const RenderConfig& config,
                                                const Engines& engines = default_engines());

}  // namespace zandrel_vocrest_render
