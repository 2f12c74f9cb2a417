// Regions of a source render.
// Sections: notes and edits · dirty regions · joining, extension and splits · curves and
// engine choice · planning shared by every entry · queries
#include "zandrel_vocrest_render/regions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <cmath>
#include <limits>
#include <span>

#include "source_plan.h"
#include <numeric>

#include "zandrel_vocrest_math/hum.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"
#include "zandrel_vocrest_render/f0_source.h"
#include "zandrel_vocrest_render/region_render.h"
#include "zandrel_vocrest_render/traced.h"

namespace zandrel_vocrest_render {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::window::raised_cosine;
using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::PlaybackType;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::Separation;

namespace {

/// Seconds to whole samples: truncated, NaN giving 0, saturating.
std::int64_t samples_of(double seconds, double rate) { return numeric::saturating_cast<std::int64_t>(seconds * rate); }

/// Sorts spans by start (stably) and merges those that overlap or touch.
std::vector<SampleSpan> sort_and_merge(std::vector<SampleSpan> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
    std::vector<SampleSpan> merged;
    for (const SampleSpan& span : spans) {
        if (!merged.empty() && span.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

void clamp_into(std::vector<SampleSpan>& out, SampleSpan span, std::int64_t length) {
    const SampleSpan clamped{std::max<std::int64_t>(span.start, 0), std::min(span.end, length)};
    if (clamped.start < clamped.end) out.push_back(clamped);
}

RenderEngine tonal_engine(const RenderConfig& config) {
    return config.tonal_engine == RenderEngine::automatic ? RenderEngine::psola : config.tonal_engine;
}

}  // namespace

// ---- notes and edits ---------------------------------------------------------

bool is_active(const Note& note) {
    if (note.edits.assignment.activated) return *note.edits.assignment.activated;
    return note.kind == NoteKind::active;
}

RegionNotes region_notes(std::span<const Note> notes, std::int64_t start, std::int64_t end) {
    RegionNotes out;
    for (const Note& note : notes)
        if (note.span.start < end && start < note.span.end) out.notes.push_back(&note);
    if (out.notes.empty()) return out;
    const std::int64_t first_start = out.notes.front()->span.start;
    for (const Note& note : notes) {
        if (note.span.end <= first_start && (out.previous == nullptr || note.span.end >= out.previous->span.end))
            out.previous = &note;
    }
    return out;
}

NoteIndex::NoteIndex(std::span<const Note> notes) : notes_(notes), by_start_(notes.size()), latest_end_(notes.size()) {
    std::iota(by_start_.begin(), by_start_.end(), std::size_t{0});
    std::stable_sort(by_start_.begin(), by_start_.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].span.start < notes[b].span.start; });
    by_end_ = by_start_;
    std::sort(by_end_.begin(), by_end_.end(), [&](std::size_t a, std::size_t b) {
        return notes[a].span.end < notes[b].span.end || (notes[a].span.end == notes[b].span.end && a < b);
    });
    for (std::size_t k = 0; k < by_start_.size(); ++k)
        latest_end_[k] = k == 0 ? notes[by_start_[k]].span.end : std::max(latest_end_[k - 1], notes[by_start_[k]].span.end);
}

std::vector<const Note*> NoteIndex::reaching(std::int64_t start, std::int64_t end, bool touching) const {
    // Every such note starts before the end (at it, touching); walked back from there while a
    // note before still reaches past the start.
    auto k = static_cast<std::size_t>(std::partition_point(by_start_.begin(), by_start_.end(), [&](std::size_t i) {
                                          return touching ? notes_[i].span.start <= end : notes_[i].span.start < end;
                                      }) - by_start_.begin());
    std::vector<std::size_t> found;
    while (k > 0 && (touching ? latest_end_[k - 1] >= start : latest_end_[k - 1] > start)) {
        const std::size_t i = by_start_[--k];
        const SampleSpan& span = notes_[i].span;
        if (touching ? span.start <= end && start <= span.end : span.start < end && start < span.end) found.push_back(i);
    }
    std::sort(found.begin(), found.end());
    std::vector<const Note*> out;
    out.reserve(found.size());
    for (const std::size_t i : found) out.push_back(&notes_[i]);
    return out;
}

const Note* NoteIndex::ending_by(std::int64_t at) const {
    const auto k = std::partition_point(by_end_.begin(), by_end_.end(), [&](std::size_t i) { return notes_[i].span.end <= at; });
    return k == by_end_.begin() ? nullptr : &notes_[*(k - 1)];
}

RegionNotes region_notes(const NoteIndex& index, std::int64_t start, std::int64_t end) {
    RegionNotes out;
    out.notes = index.reaching(start, end, false);
    if (!out.notes.empty()) out.previous = index.ending_by(out.notes.front()->span.start);
    return out;
}

// ---- dirty regions -----------------------------------------------------------

std::vector<SampleSpan> dirty_regions(std::span<const Note> notes, const TimeMap& time_map, std::int64_t length,
                                      std::uint32_t sample_rate, float formant_cents,
                                      const pitch::PitchConfig& pitch_config) {
    std::vector<SampleSpan> edited = time_map.changed_spans();
    const bool track_formant = formant_cents != 0.0f;  // NaN counts as set
    // Whether each note's edits change its sound or timing, asked once per note: the reach
    // below pairs every edited note with the others.
    std::vector<std::uint8_t> changed(notes.size(), 0);
    for (std::size_t i = 0; i < notes.size(); ++i) changed[i] = notes[i].edits.sound_or_timing_edited() ? 1 : 0;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (changed[i] != 0 || (track_formant && is_active(notes[i]))) edited.push_back(notes[i].span);

    std::vector<SampleSpan> clamped;
    for (const SampleSpan& span : edited) clamp_into(clamped, span, length);
    std::vector<SampleSpan> regions = sort_and_merge(std::move(clamped));

    // The notes by start (each in list order among equals) with the latest end among each and
    // those before it, and by end with the earliest start among each and those after it: the
    // notes reaching into a span are looked up, not searched for among all notes.
    std::vector<std::size_t> by_start(notes.size());
    std::iota(by_start.begin(), by_start.end(), std::size_t{0});
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].span.start < notes[b].span.start; });
    std::vector<std::size_t> by_end = by_start;
    std::stable_sort(by_end.begin(), by_end.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].span.end < notes[b].span.end; });
    std::vector<std::int64_t> latest_end(notes.size()), earliest_start(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        latest_end[i] = std::max(notes[by_start[i]].span.end, i == 0 ? notes[by_start[i]].span.end : latest_end[i - 1]);
    for (std::size_t i = notes.size(); i-- > 0;)
        earliest_start[i] =
            std::min(notes[by_end[i]].span.start, i + 1 == notes.size() ? notes[by_end[i]].span.start : earliest_start[i + 1]);
    // How many notes start before `at`.
    const auto starting_before = [&](std::int64_t at) {
        return static_cast<std::size_t>(
            std::partition_point(by_start.begin(), by_start.end(), [&](std::size_t i) { return notes[i].span.start < at; }) -
            by_start.begin());
    };

    // Whole notes: a region that touches a note takes all of it, meeting the notes in their
    // order as it grows. It grows at most to where every note reaching into it in any order
    // takes it, so only the notes reaching into that are met.
    std::vector<std::size_t> met;
    for (SampleSpan& region : regions) {
        std::int64_t lo = region.start, hi = region.end;
        while (true) {
            const std::size_t before = starting_before(hi);
            const std::int64_t grown_hi = before > 0 ? std::max(hi, latest_end[before - 1]) : hi;
            const auto after = static_cast<std::size_t>(
                std::partition_point(by_end.begin(), by_end.end(), [&](std::size_t i) { return notes[i].span.end <= lo; }) -
                by_end.begin());
            const std::int64_t grown_lo = after < notes.size() ? std::min(lo, earliest_start[after]) : lo;
            if (grown_hi == hi && grown_lo == lo) break;
            hi = grown_hi;
            lo = grown_lo;
        }
        met.clear();
        const std::size_t first = static_cast<std::size_t>(
            std::partition_point(latest_end.begin(), latest_end.end(), [&](std::int64_t end) { return end <= lo; }) -
            latest_end.begin());
        const std::size_t last = starting_before(hi);
        for (std::size_t k = first; k < last; ++k)
            if (notes[by_start[k]].span.end > lo) met.push_back(by_start[k]);
        std::sort(met.begin(), met.end());
        for (const std::size_t i : met) {
            const Note& note = notes[i];
            if (note.span.start < region.end && region.start < note.span.end) {
                region.start = std::min(region.start, note.span.start);
                region.end = std::max(region.end, note.span.end);
            }
        }
    }

    // Transitions into and out of an edited note are drawn inside its unedited neighbour;
    // the start glide of a note after a short gap depends on the edited note before it.
    const double rate = sample_rate;
    double lead_seconds = 0.0, lag_seconds = 0.0;
    if (pitch_config.transition == pitch::TransitionKind::source_glide) {
        lead_seconds = lag_seconds = pitch_config.max_transition_seconds;
    } else {
        lead_seconds = std::max(pitch_config.transition_seconds / 2.0 - pitch_config.transition_centre_seconds, 0.0);
        lag_seconds = std::max(pitch_config.transition_seconds / 2.0 + pitch_config.transition_centre_seconds, 0.0);
    }
    const std::int64_t lead = samples_of(lead_seconds, rate);
    const std::int64_t lag = samples_of(lag_seconds, rate);
    const std::int64_t gap = samples_of(pitch_config.start_glide_max_gap_seconds, rate);
    const std::int64_t glide = samples_of(pitch_config.start_glide_seconds, rate);
    // The unedited notes by start and by end, each in list order among equals: an edited
    // note's neighbours are looked up, not searched for among all notes.
    std::vector<std::size_t> unedited_by_start, unedited_by_end;
    for (const std::size_t i : by_start)
        if (changed[i] == 0) unedited_by_start.push_back(i);
    unedited_by_end = unedited_by_start;
    std::stable_sort(unedited_by_end.begin(), unedited_by_end.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].span.end < notes[b].span.end; });
    // The indices in `sorted` whose note's start (or end) is `at`.
    const auto equal_at = [&](const std::vector<std::size_t>& sorted, std::int64_t at, bool ends) {
        const auto key = [&](std::size_t i) { return ends ? notes[i].span.end : notes[i].span.start; };
        const auto from = std::partition_point(sorted.begin(), sorted.end(), [&](std::size_t i) { return key(i) < at; });
        const auto to = std::partition_point(from, sorted.end(), [&](std::size_t i) { return key(i) <= at; });
        return std::span<const std::size_t>(sorted.data() + (from - sorted.begin()), static_cast<std::size_t>(to - from));
    };
    std::vector<SampleSpan> reach;
    for (std::size_t ei = 0; ei < notes.size(); ++ei) {
        if (changed[ei] == 0) continue;
        const Note& e = notes[ei];
        for (const std::size_t ui : equal_at(unedited_by_end, e.span.start, true)) {
            const Note& u = notes[ui];
            reach.push_back(SampleSpan::make(std::max(zandrel_vocrest_model::subtract_positions(u.span.end, lead), u.span.start), u.span.end));
        }
        for (const std::size_t ui : equal_at(unedited_by_start, e.span.end, false)) {
            const Note& u = notes[ui];
            if (u.span.end == e.span.start) continue;  // taken as the note before
            reach.push_back(SampleSpan::make(u.span.start, std::min(zandrel_vocrest_model::add_positions(u.span.start, lag), u.span.end)));
        }
    }
    for (std::size_t ei = 0; ei < notes.size(); ++ei) {
        if (changed[ei] == 0) continue;
        const Note& e = notes[ei];
        // The first note starting at or after its end (the first in list order among equals).
        const auto after = std::partition_point(by_start.begin(), by_start.end(),
                                                [&](std::size_t i) { return notes[i].span.start < e.span.end; });
        const Note* next = after == by_start.end() ? nullptr : &notes[*after];
        if (next != nullptr && next->span.start > e.span.end &&
            zandrel_vocrest_model::subtract_positions(next->span.start, e.span.end) <= gap)
            reach.push_back(SampleSpan::make(e.span.end, std::min(zandrel_vocrest_model::add_positions(next->span.start, glide), next->span.end)));
    }
    for (const SampleSpan& span : reach) clamp_into(regions, span, length);
    return sort_and_merge(std::move(regions));
}

// ---- joining, extension and splits ------------------------------------------

namespace {

double mean_square(std::span<const float> channel, std::int64_t a, std::int64_t b) {
    const std::int64_t lo = std::max<std::int64_t>(a, 0);
    const std::int64_t hi = std::min<std::int64_t>(b, static_cast<std::int64_t>(channel.size()));
    if (lo >= hi) return 0.0;
    double sum = 0.0;
    for (std::int64_t i = lo; i < hi; ++i) sum += static_cast<double>(channel[static_cast<std::size_t>(i)]) * channel[static_cast<std::size_t>(i)];
    return sum / static_cast<double>(hi - lo);
}

double energy(std::span<const float> channel, std::int64_t a, std::int64_t b) {
    double sum = 0.0;
    const std::int64_t lo = std::max<std::int64_t>(a, 0);
    const std::int64_t hi = std::min<std::int64_t>(b, static_cast<std::int64_t>(channel.size()));
    for (std::int64_t i = lo; i < hi; ++i) sum += static_cast<double>(channel[static_cast<std::size_t>(i)]) * channel[static_cast<std::size_t>(i)];
    return sum;
}

}  // namespace

std::vector<SampleSpan> join_regions(const SourceInput& input, const psola::SourceView& view, const TimeMap& time_map,
                                     std::int64_t length, const RenderConfig& config, bool harmonic,
                                     std::shared_ptr<detail::KeptCuts>* kept_cuts) {
    const std::uint32_t rate_u = input.audio.sample_rate;
    const double rate = rate_u;
    std::vector<SampleSpan> regions =
        dirty_regions(input.notes, time_map, length, rate_u, input.formant_cents, config.pitch);
    regions = traced::with_traced_regions(regions, input.traced_shift, rate_u, length);

    auto voiced = [&](std::int64_t p) {
        return view.period_at(static_cast<double>(p), config.psola.min_f0).has_value();
    };
    // The active notes' spans by start, each with the latest end among it and those before:
    // a position lies inside an active note when the latest end of the notes that start before
    // it reaches it (the edges are asked about once per region, over a take of any length).
    std::vector<SampleSpan> active;
    for (const Note& note : input.notes)
        if (is_active(note)) active.push_back(note.span);
    std::sort(active.begin(), active.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
    std::vector<std::int64_t> latest_end(active.size());
    for (std::size_t i = 0; i < active.size(); ++i)
        latest_end[i] = i == 0 ? active[i].end : std::max(latest_end[i - 1], active[i].end);
    auto inside_active = [&](std::int64_t p, bool include_end) {
        // With the end: start < p <= end; without: start <= p < end.
        const auto after = include_end ? std::lower_bound(active.begin(), active.end(), p,
                                                          [](const SampleSpan& a, std::int64_t x) { return a.start < x; })
                                       : std::upper_bound(active.begin(), active.end(), p,
                                                          [](std::int64_t x, const SampleSpan& a) { return x < a.start; });
        if (after == active.begin()) return false;
        const std::int64_t reach = latest_end[static_cast<std::size_t>(after - active.begin()) - 1];
        return include_end ? p <= reach : p < reach;
    };

    // Edges in unvoiced material move outward into unvoiced material, for the harmonic engine.
    const std::int64_t ext = samples_of(config.regions.join_extend_seconds, rate);
    if (harmonic && ext >= 1 && !regions.empty()) {
        const std::vector<SampleSpan> noted = regions;
        const std::int64_t frames = static_cast<std::int64_t>(input.audio.frames());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const std::int64_t prev_end = i == 0 ? 0 : noted[i - 1].end;
            const std::int64_t next_start = i + 1 < noted.size() ? noted[i + 1].start : frames;
            const std::int64_t s = noted[i].start;
            if (prev_end < s && 0 < s && s <= frames && !inside_active(s, true) && !voiced(s - 1)) {
                const std::int64_t c = std::max(s - ext, prev_end);
                if (0 <= c && c < frames && !inside_active(c, false) && !voiced(c)) regions[i].start = c;
            }
            const std::int64_t e = noted[i].end;
            if (0 <= e && e < next_start && e < frames && !inside_active(e, false) && !voiced(e)) {
                const std::int64_t c = std::min(zandrel_vocrest_model::add_positions(e, ext), next_start - 1);
                if (0 <= c && c < frames && !inside_active(c, false) && !voiced(c))
                    regions[i].end = std::min(zandrel_vocrest_model::add_positions(e, ext), next_start);
            }
        }
    }

    // Cuts inside long unvoiced stretches, at their quietest point.
    if (config.regions.split_at_unvoiced_seconds > 0.0) {
        const std::span<const float> channel =
            input.audio.channels.empty() ? std::span<const float>() : std::span<const float>(input.audio.channels[0]);
        const std::int64_t step = std::max<std::int64_t>(samples_of(0.001, rate), 1);
        const std::int64_t min_run = samples_of(config.regions.split_at_unvoiced_seconds, rate);
        const std::int64_t half = samples_of(0.005, rate) / 2;
        const std::int64_t quiet_half = samples_of(0.0025, rate);
        const std::int64_t context = samples_of(0.05, rate);
        // The cuts found before hold while what they were found from is the same.
        detail::KeptCuts* known = nullptr;
        if (kept_cuts != nullptr) {
            const zandrel_vocrest_model::Frames& frames = view.frames();
            const std::span<const SampleSpan> excluded = view.excluded();
            detail::KeptCuts* had = kept_cuts->get();
            const bool same =
                had != nullptr && had->hop == frames.hop && had->frames_rate == frames.sample_rate &&
                numeric::same_value(had->min_f0, config.psola.min_f0) && had->regions == config.regions &&
                std::equal(had->excluded.begin(), had->excluded.end(), excluded.begin(), excluded.end()) &&
                had->f0.size() == frames.f0_hz.size() &&
                (had->f0.empty() || std::memcmp(had->f0.data(), frames.f0_hz.data(), had->f0.size() * sizeof(float)) == 0);
            if (!same) {
                auto fresh = std::make_shared<detail::KeptCuts>();
                fresh->f0 = frames.f0_hz;
                fresh->hop = frames.hop;
                fresh->frames_rate = frames.sample_rate;
                fresh->min_f0 = config.psola.min_f0;
                fresh->excluded.assign(excluded.begin(), excluded.end());
                fresh->regions = config.regions;
                *kept_cuts = std::move(fresh);
            }
            known = kept_cuts->get();
        }
        std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> found;
        const NoteIndex note_index(input.notes);
        std::vector<SampleSpan> pieces_all;
        for (const SampleSpan& region : regions) {
            std::vector<std::int64_t> cuts;
            const auto key = std::make_pair(region.start, region.end);
            const auto had_cuts = known != nullptr ? known->found.find(key) : decltype(found)::iterator{};
            if (known != nullptr && had_cuts != known->found.end()) {
                cuts = had_cuts->second;
            } else {
                std::int64_t p = region.start;
                while (p < region.end) {
                    if (voiced(p)) {
                        p += step;
                        continue;
                    }
                    const std::int64_t u0 = p;
                    while (p < region.end && !voiced(p)) p += step;
                    if (p >= region.end) break;
                    if (p - u0 < min_run) continue;
                    std::int64_t cut = u0 + (p - u0) / 2;
                    double best = std::numeric_limits<double>::infinity();
                    for (std::int64_t c = u0 + half; c + half <= p; c += step) {
                        const double e = energy(channel, c - half, c + half);
                        if (e < best) {
                            best = e;
                            cut = c;
                        }
                    }
                    bool stands = true;
                    if (config.regions.split_min_drop_db > 0.0) {
                        const double q = std::max(mean_square(channel, cut - quiet_half, cut + quiet_half), 1e-20);
                        const double before = std::max(mean_square(channel, u0 - context, u0), 1e-20);
                        const double after = std::max(mean_square(channel, p, p + context), 1e-20);
                        stands = 10.0 * std::log10(before / q) >= config.regions.split_min_drop_db &&
                                 10.0 * std::log10(after / q) >= config.regions.split_min_drop_db;
                    }
                    if (stands && cut > region.start && cut < region.end && (cuts.empty() || cut > cuts.back()))
                        cuts.push_back(cut);
                }
            }
            if (known != nullptr) found[key] = cuts;
            std::vector<SampleSpan> pieces;
            std::int64_t from = region.start;
            for (std::int64_t cut : cuts) {
                pieces.push_back(SampleSpan::make(from, cut));
                from = cut;
            }
            pieces.push_back(SampleSpan::make(from, region.end));
            if (config.regions.split_engine_change_only && pieces.size() >= 2 &&
                input.params.engine != RenderEngine::automatic) {
                // An engine the source sets is every piece's: they all join again, and no choice
                // (whose curves span the piece) is made to find that out.
                pieces = {region};
            } else if (config.regions.split_engine_change_only && pieces.size() >= 2) {
                std::vector<SampleSpan> kept;
                RenderEngine last_engine = RenderEngine::automatic;
                for (const SampleSpan& piece : pieces) {
                    const RenderEngine engine = choose_region(input, piece.start, piece.end, config, &note_index).engine;
                    if (!kept.empty() && engine == last_engine) {
                        kept.back().end = piece.end;
                    } else {
                        kept.push_back(piece);
                    }
                    last_engine = engine;
                }
                pieces = std::move(kept);
            }
            pieces_all.insert(pieces_all.end(), pieces.begin(), pieces.end());
        }
        // Only this plan's regions stay kept: an edit's old regions go.
        if (known != nullptr) known->found = std::move(found);
        regions = std::move(pieces_all);
    }
    return regions;
}

// ---- curves and engine choice ------------------------------------------------

ShiftCurves region_curves(const SourceInput& input, std::int64_t start, std::int64_t end,
                          std::span<const Note* const> notes, const Note* previous, const AlgorithmParams& params,
                          const pitch::PitchConfig& pitch_config, const RenderConfig& config) {
    if (input.traced_shift != nullptr)
        return traced::traced_curves(*input.traced_shift, start, end, input.frames, params, input.formant_cents,
                                     input.audio.sample_rate);
    ShiftCurves curves = pitch::shift_curves(notes, previous, input.frames, params, input.formant_cents, pitch_config);
    if (notes.empty()) return curves;

    const double hop = input.frames.hop == 0 ? 1.0 : static_cast<double>(input.frames.hop);
    const double rate = input.frames.sample_rate;
    const std::int64_t n = std::max<std::int64_t>(
        std::max<std::int64_t>(numeric::saturating_cast<std::int64_t>(rate * config.regions.edge_ramp_seconds / hop), 0), 1);
    const std::size_t size = curves.pitch.size();
    const std::size_t ramp = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(size)));
    const Note& first = *notes.front();
    const Note& last = *notes.back();

    bool ramp_in = first.separation_before == Separation::soft;
    for (const Note& note : input.notes)
        if (ramp_in && note.span.end == first.span.start && note.edits.sound_or_timing_edited()) ramp_in = false;
    if (ramp_in) {
        for (std::size_t i = 0; i < ramp; ++i) {
            const float w = raised_cosine(static_cast<float>(static_cast<double>(i) / static_cast<double>(n)));
            curves.pitch[i] *= w;
            curves.formant[i] *= w;
        }
    }
    const Note* follower = nullptr;
    for (const Note& note : input.notes) {
        if (note.span.start == last.span.end && note.separation_before == Separation::soft) {
            follower = &note;
            break;
        }
    }
    if (follower != nullptr && !follower->edits.sound_or_timing_edited()) {
        for (std::size_t i = 0; i < ramp; ++i) {
            const float w = raised_cosine(static_cast<float>(static_cast<double>(i) / static_cast<double>(n)));
            curves.pitch[size - 1 - i] *= w;
            curves.formant[size - 1 - i] *= w;
        }
    }
    return curves;
}

namespace {

/// Below this, a formant curve counts as no formant change at all (float noise of the curves).
constexpr double formant_zero_cents = 0.01;

}  // namespace

RenderEngine region_engine(const SourceInput& input, const ShiftCurves& curves, std::int64_t start, std::int64_t end,
                           const RenderConfig& config) {
    // An engine the source sets is every region's, whatever its curves (a region over a long
    // take holds hundreds of thousands of frames, not measured for nothing).
    const AlgorithmParams& params = input.params;
    const bool automatic = params.engine == RenderEngine::automatic;
    if (!automatic) return source_engine(params, config);
    double m = 0.0, u = 0.0;
    std::vector<float> magnitudes;
    for (float v : curves.pitch) {
        if (std::isnan(v)) continue;
        m = std::max(m, static_cast<double>(std::fabs(v)));
        magnitudes.push_back(std::fabs(v));
    }
    for (float v : curves.formant) {
        if (std::isnan(v)) continue;
        m = std::max(m, static_cast<double>(std::fabs(v)));
        u = std::max(u, static_cast<double>(std::fabs(v)));
    }
    double t = 0.0;
    if (!magnitudes.empty()) {
        std::sort(magnitudes.begin(), magnitudes.end());
        const double share = numeric::clamp(config.small_shift.pitch_share, 0.0, 1.0);
        const std::size_t l = magnitudes.size();
        const std::size_t i = numeric::ceil_to<std::size_t>(static_cast<double>(l) * (share != share ? 0.0 : share));
        t = magnitudes[i == 0 ? 0 : std::min(i, l) - 1];
    }

    RenderEngine base = source_engine(params, config);
    if (config.regions.single_voice_engine && params.playback_type == PlaybackType::complex) {
        const std::int64_t overlap = samples_of(config.regions.single_voice_overlap_seconds, input.audio.sample_rate);
        std::vector<SampleSpan> spans;
        for (const Note& note : input.notes)
            if (is_active(note) && note.span.start < end && start < note.span.end) spans.push_back(note.span);
        std::stable_sort(spans.begin(), spans.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
        bool one_voice = true;
        if (!spans.empty()) {
            std::int64_t reach = spans.front().start;
            for (const SampleSpan& span : spans) {
                if (zandrel_vocrest_model::subtract_positions(reach, span.start) > overlap) {
                    one_voice = false;
                    break;
                }
                reach = std::max(reach, span.end);
            }
        }
        if (one_voice) base = tonal_engine(config);
    }

    if (config.small_shift.engine) {
        const double c = config.small_shift.cents;
        if (*config.small_shift.engine == RenderEngine::resample) {
            if (config.resample.bypass_cents > m) return RenderEngine::psola;
            // The resample engine does not shift formants: a region with a formant change,
            // however small, goes to an engine that renders it.
            if (c > t && u < formant_zero_cents) return RenderEngine::resample;
        } else if (c > std::max(t, u)) {
            return *config.small_shift.engine;
        }
    }
    if (base == RenderEngine::harmonic && config.regions.psola_from_cents > 0.0 && m >= config.regions.psola_from_cents)
        return RenderEngine::psola;
    return base;
}

namespace {

RegionChoice make_choice(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                         const NoteIndex* index) {
    const RegionNotes notes = index != nullptr ? region_notes(*index, start, end) : region_notes(input.notes, start, end);
    RegionChoice choice;
    // The stamp lead serves engines that read the curves at period starts (PSOLA); the harmonic
    // engine reads them at its frames' centres, the resample engine (unless told otherwise) at
    // its own positions.
    const auto unled = [&](RenderEngine engine) {
        return (engine == RenderEngine::resample && !config.resample.curve_stamp_lead) || engine == RenderEngine::harmonic;
    };
    if (input.params.engine != RenderEngine::automatic) {
        // An engine the source sets does not depend on the curves: they are made once, for it.
        choice.engine = source_engine(input.params, config);
        pitch::PitchConfig pitch = config.pitch;
        if (unled(choice.engine)) pitch.stamp_lead = false;
        choice.curves = region_curves(input, start, end, notes.notes, notes.previous, input.params, pitch, config);
        return choice;
    }
    choice.curves = region_curves(input, start, end, notes.notes, notes.previous, input.params, config.pitch, config);
    choice.engine = region_engine(input, choice.curves, start, end, config);
    if (choice.engine == RenderEngine::automatic) choice.engine = RenderEngine::psola;
    if (unled(choice.engine) && config.pitch.stamp_lead) {
        pitch::PitchConfig plain = config.pitch;
        plain.stamp_lead = false;
        choice.curves = region_curves(input, start, end, notes.notes, notes.previous, input.params, plain, config);
    }
    return choice;
}

/// The engine choices made lately, so that the windows a player renders one after another
/// (every one planning the same regions) make each region's choice once. An entry holds what
/// the choice read: the notes reaching into or touching the region and the one before it, the
/// pitch track, the source's settings and the render settings; it answers only when all of
/// them are equal, so any edit that changes the region or its notes makes the choice again.
class ChoiceCache {
public:
    std::optional<RegionChoice> find(const SourceInput& input, std::int64_t start, std::int64_t end,
                                     const RenderConfig& config, const NoteIndex* index) {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find({start, end});
        if (found == entries_.end()) return std::nullopt;
        const Entry& e = found->second;
        if (!same_track(e, input.frames.f0_hz) || e.hop != input.frames.hop || e.rate != input.audio.sample_rate ||
            e.frames_rate != input.frames.sample_rate ||
            !zandrel_vocrest_math::numeric::same_value(e.formant_cents, input.formant_cents) ||
            !(*e.params == input.params) || !(*e.config == config) || !same_notes(e.notes, input.notes, index, start, end))
            return std::nullopt;
        return e.choice;
    }

    void keep(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
              const RegionChoice& choice, const NoteIndex* index) {
        const std::lock_guard lock(mutex_);
        // Each window a player renders plans every region of the take, so the choices of a long
        // take's regions are all asked for again at every window: the cache holds them all while
        // they fit in its memory (a few KB a region; a region over a whole take holds its curves,
        // a few MB). A whole render makes each choice once, so its entries are let go long
        // before the take's end.
        const auto replaced = entries_.find({start, end});
        if (replaced != entries_.end()) {
            bytes_ -= replaced->second.bytes;
            entries_.erase(replaced);
        }
        // The settings are shared by the entries that read the same ones.
        if (!params_ || !(*params_ == input.params)) params_ = std::make_shared<const AlgorithmParams>(input.params);
        if (!config_ || !(*config_ == config)) config_ = std::make_shared<const RenderConfig>(config);
        Entry entry{{}, 0, input.frames.f0_hz.size(), input.frames.hop, input.frames.sample_rate,
                    input.audio.sample_rate, input.formant_cents, params_, config_,
                    read_notes(input.notes, index, start, end), choice};
        const auto [from, to] = track_frames(entry.notes, input.frames, start, end);
        entry.f0_from = from;
        entry.f0.assign(input.frames.f0_hz.begin() + static_cast<std::ptrdiff_t>(from),
                        input.frames.f0_hz.begin() + static_cast<std::ptrdiff_t>(to));
        entry.bytes = bytes_of(entry);
        if (bytes_ + entry.bytes > most_bytes) {
            entries_.clear();
            bytes_ = 0;
        }
        if (entry.bytes > most_bytes) return;
        bytes_ += entry.bytes;
        entries_[{start, end}] = std::move(entry);
    }

    /// What the cache may hold, in bytes of its entries.
    static constexpr std::size_t most_bytes = std::size_t{32} << 20;

private:
    /// The notes a choice for [start, end) reads, in their order: those reaching into the region
    /// or touching it, and the last one ending before its first note; looked up in `index` when
    /// given (it is of `notes`).
    static std::vector<const Note*> notes_read(std::span<const Note> notes, const NoteIndex* index, std::int64_t start,
                                               std::int64_t end) {
        std::vector<const Note*> out;
        if (index != nullptr) {
            out = index->reaching(start, end, true);
            if (const Note* previous = region_notes(*index, start, end).previous) out.push_back(previous);
            return out;
        }
        for (const Note& note : notes)
            if (note.span.start <= end && start <= note.span.end) out.push_back(&note);
        if (const Note* previous = region_notes(notes, start, end).previous) out.push_back(previous);
        return out;
    }
    /// Copies of those notes, for an entry to compare later notes with.
    static std::vector<Note> read_notes(std::span<const Note> notes, const NoteIndex* index, std::int64_t start,
                                        std::int64_t end) {
        // Copied side by side: a region over a long take reads thousands of notes, each with
        // lists of its own.
        const std::vector<const Note*> read = notes_read(notes, index, start, end);
        std::vector<Note> out(read.size());
        constexpr std::size_t piece = 256;
        zandrel_vocrest_math::pool::parallel_for((read.size() + piece - 1) / piece, [&](std::size_t p) {
            for (std::size_t i = p * piece; i < std::min(read.size(), (p + 1) * piece); ++i) out[i] = *read[i];
        });
        return out;
    }
    /// Whether `notes` hold exactly the `kept` notes that a choice for [start, end) reads.
    static bool same_notes(std::span<const Note> kept, std::span<const Note> notes, const NoteIndex* index,
                           std::int64_t start, std::int64_t end) {
        const std::vector<const Note*> read = notes_read(notes, index, start, end);
        if (read.size() != kept.size()) return false;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (!(kept[i] == *read[i])) return false;
        return true;
    }
    struct Entry;
    /// The frames of the pitch track a choice for [start, end) reads: those of the region and of
    /// the notes it reads, with two to spare on each side, held to the track.
    static std::pair<std::size_t, std::size_t> track_frames(std::span<const Note> notes,
                                                            const zandrel_vocrest_model::Frames& frames,
                                                            std::int64_t start, std::int64_t end) {
        std::int64_t lo = start, hi = end;
        for (const Note& note : notes) {
            lo = std::min(lo, note.span.start);
            hi = std::max(hi, note.span.end);
        }
        const std::int64_t hop = std::max<std::int64_t>(frames.hop, 1);
        const auto size = static_cast<std::int64_t>(frames.f0_hz.size());
        const std::int64_t from = std::clamp<std::int64_t>(lo / hop - 2, 0, size);
        const std::int64_t to = std::clamp<std::int64_t>(hi / hop + 3, from, size);
        return {static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
    }
    /// Whether the pitch track holds the entry's values there bit for bit (NaN where unvoiced).
    static bool same_track(const Entry& e, const std::vector<float>& f0) {
        if (f0.size() != e.f0_size || e.f0_from + e.f0.size() > f0.size()) return false;
        return e.f0.empty() || std::memcmp(e.f0.data(), f0.data() + e.f0_from, e.f0.size() * sizeof(float)) == 0;
    }

    /// About the memory an entry holds (the notes' shared curves are the notes' own).
    static std::size_t bytes_of(const Entry& e);
    struct Entry {
        std::vector<float> f0;  // the frames of the track it read, from `f0_from`
        std::size_t f0_from = 0, f0_size = 0;
        std::uint32_t hop = 0, frames_rate = 0, rate = 0;
        float formant_cents = 0.0f;
        std::shared_ptr<const AlgorithmParams> params;
        std::shared_ptr<const RenderConfig> config;
        std::vector<Note> notes;
        RegionChoice choice;
        std::size_t bytes = 0;  // see `bytes_of`
    };
    std::mutex mutex_;
    std::map<std::pair<std::int64_t, std::int64_t>, Entry> entries_;
    std::size_t bytes_ = 0;
    std::shared_ptr<const AlgorithmParams> params_;
    std::shared_ptr<const RenderConfig> config_;
};

std::size_t ChoiceCache::bytes_of(const Entry& e) {
    std::size_t bytes = sizeof(Entry) + 64 + e.f0.capacity() * sizeof(float) +
                        (e.choice.curves.pitch.capacity() + e.choice.curves.formant.capacity()) * sizeof(float) +
                        e.notes.capacity() * sizeof(Note);
    for (const Note& note : e.notes) {
        bytes += note.analysed.sibilants.capacity() * sizeof(SampleSpan);
        if (note.analysed.anatomy) bytes += note.analysed.anatomy->stable.capacity() * sizeof(zandrel_vocrest_model::FrameSpan);
    }
    return bytes;
}

ChoiceCache& choice_cache() {
    static ChoiceCache cache;
    return cache;
}

std::atomic<std::uint64_t> choices_made{0};

}  // namespace

RegionChoice choose_region(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                           const NoteIndex* index) {
    // A traced shift is read whole by the curves: its choices are made every time (none is
    // found or kept).
    if (auto known = kept_choice(input, start, end, config, index)) return std::move(*known);
    RegionChoice choice = new_choice(input, start, end, config, index);
    keep_choice(input, start, end, config, choice, index);
    return choice;
}

namespace {

// The index when it is of the input's notes.
const NoteIndex* index_of(const SourceInput& input, const NoteIndex* index) {
    if (index != nullptr && (index->notes().data() != input.notes.data() || index->notes().size() != input.notes.size()))
        return nullptr;
    return index;
}

}  // namespace

std::optional<RegionChoice> kept_choice(const SourceInput& input, std::int64_t start, std::int64_t end,
                                        const RenderConfig& config, const NoteIndex* index) {
    if (input.traced_shift != nullptr) return std::nullopt;
    return choice_cache().find(input, start, end, config, index_of(input, index));
}

RegionChoice new_choice(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                        const NoteIndex* index) {
    if (input.traced_shift != nullptr) return make_choice(input, start, end, config, nullptr);
    ++choices_made;
    return make_choice(input, start, end, config, index_of(input, index));
}

void keep_choice(const SourceInput& input, std::int64_t start, std::int64_t end, const RenderConfig& config,
                 const RegionChoice& choice, const NoteIndex* index) {
    if (input.traced_shift != nullptr) return;
    choice_cache().keep(input, start, end, config, choice, index_of(input, index));
}

std::uint64_t region_choices_made() { return choices_made.load(); }

// ---- planning shared by every entry -------------------------------------------

namespace detail {

TimeMap source_time_map(const SourceInput& input, const RenderConfig& config) {
    return timemap::build_with_frames(input.notes, input.audio.sample_rate, config.timemap, &input.frames);
}

std::int64_t output_length(const SourceInput& input, const TimeMap& time_map) {
    const std::int64_t frames = static_cast<std::int64_t>(input.audio.frames());
    return std::max(frames, time_map.forward_index(static_cast<double>(frames)));
}

std::vector<std::vector<std::size_t>> region_units(std::span<const SampleSpan> regions, std::span<const Note> notes) {
    const std::size_t n = regions.size();
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto find = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    auto unite = [&](std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    const auto overlap = [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.end && b.start < a.end; };
    // Swept in start order: a region joins the group of the one before it that reaches
    // furthest when it overlaps that one (every earlier region it overlaps holds its start,
    // and so overlaps that one too). An empty region meets only a region around its position,
    // which is looked for among all earlier ones.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return regions[a].start < regions[b].start; });
    // reach[k]: the region of order[0..k] that ends furthest.
    std::vector<std::size_t> reach(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        if (k > 0) {
            const std::size_t furthest = reach[k - 1];
            if (regions[i].end > regions[i].start) {
                if (overlap(regions[i], regions[furthest])) unite(i, furthest);
            } else {
                for (std::size_t e = 0; e < k; ++e)
                    if (overlap(regions[i], regions[order[e]])) unite(i, order[e]);
            }
        }
        reach[k] = k > 0 && regions[reach[k - 1]].end >= regions[i].end ? reach[k - 1] : i;
    }
    // Every region a note reaches starts before its end; walked back from there while an
    // earlier one still reaches past the note's start.
    for (const Note& note : notes) {
        std::optional<std::size_t> first;
        auto k = static_cast<std::size_t>(std::partition_point(order.begin(), order.end(), [&](std::size_t i) {
                                              return regions[i].start < note.span.end;
                                          }) - order.begin());
        while (k > 0 && regions[reach[k - 1]].end > note.span.start) {
            const std::size_t i = order[--k];
            if (!overlap(note.span, regions[i])) continue;
            if (first) unite(*first, i);
            else first = i;
        }
    }
    std::vector<std::vector<std::size_t>> units;
    std::vector<std::size_t> unit_of(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t root = find(i);
        if (unit_of[root] == n) {
            unit_of[root] = units.size();
            units.emplace_back();
        }
        units[unit_of[root]].push_back(i);
    }
    return units;
}


namespace {

/// The source is heard without its hum in blocks of this length on a fixed grid, each notched
/// with a reach of audio on either side (past the notches' settling at the ends): a sample of
/// the voice does not depend on which regions a render holds, so a render redone in part, or
/// in windows, hears what a whole one does.
constexpr double hum_free_block_seconds = 8.0;
constexpr double hum_free_reach_seconds = 1.0;

/// The source without its mains hum in every block that a region reaches into, by its source
/// span or its output span (with a reach either side, past what the engines read around it);
/// none when it holds no hum.
std::optional<zandrel_vocrest_model::AudioBuffer> voice_of(const SourceInput& input,
                                                           std::span<const SampleSpan> regions,
                                                           const TimeMap& time_map, KeptPlanning* kept) {
    const auto& channels = input.audio.channels;
    if (channels.empty()) return std::nullopt;
    const std::uint32_t rate = input.audio.sample_rate;
    // Kept, the hum is looked for at the first plan, edits or none: a player's first window
    // looks, and the first edit made while playing finds it.
    if (kept != nullptr && !kept->hum) kept->hum = zandrel_vocrest_math::hum::find_hum(channels[0], rate);
    if (regions.empty()) return std::nullopt;
    std::optional<zandrel_vocrest_math::hum::Hum> looked;
    if (kept == nullptr) looked = zandrel_vocrest_math::hum::find_hum(channels[0], rate);
    const std::optional<zandrel_vocrest_math::hum::Hum>& hum = kept != nullptr ? *kept->hum : looked;
    if (!hum) return std::nullopt;
    const std::int64_t block = std::max<std::int64_t>(samples_of(hum_free_block_seconds, rate), 1);
    const std::int64_t reach = samples_of(hum_free_reach_seconds, rate);
    const auto frames = static_cast<std::int64_t>(input.audio.frames());
    std::vector<SampleSpan> blocks;
    for (const SampleSpan& region : regions) {
        const std::int64_t out_start = time_map.forward_index(static_cast<double>(region.start));
        const std::int64_t out_end = time_map.forward_index(static_cast<double>(region.end));
        const std::int64_t from =
            std::max<std::int64_t>(zandrel_vocrest_model::subtract_positions(std::min(region.start, out_start), reach), 0);
        const std::int64_t to =
            std::min(zandrel_vocrest_model::add_positions(std::max(region.end, out_end), reach), frames);
        for (std::int64_t b = from / block; b * block < to; ++b) blocks.push_back(SampleSpan::make(b * block, (b + 1) * block));
    }
    blocks = sort_and_merge(std::move(blocks));
    zandrel_vocrest_model::AudioBuffer voice = input.audio;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const std::span<const float> recorded = channels[c];
        const auto size = static_cast<std::int64_t>(recorded.size());
        for (const SampleSpan& merged : blocks) {
            for (std::int64_t start = merged.start; start < merged.end && start < size; start += block) {
                const std::int64_t end = std::min(start + block, size);
                const std::int64_t lo = std::max<std::int64_t>(start - reach, 0), hi = std::min(end + reach, size);
                const std::vector<float> quiet = zandrel_vocrest_math::hum::without_hum(
                    recorded.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)), rate, *hum);
                std::copy(quiet.begin() + (start - lo), quiet.begin() + (end - lo),
                          voice.channels[c].begin() + static_cast<std::ptrdiff_t>(start));
            }
        }
    }
    return voice;
}

}  // namespace

SourceInput heard_input(const SourceInput& input, const SourcePlan& plan) {
    if (!plan.voice) return input;
    return SourceInput{input.notes, input.traced_shift, *plan.voice,       input.frames,  input.params,
                       input.sound, input.formant_cents, input.unedited, input.preview};
}

void keep_hum(const SourceInput& input, const SourcePlan& plan, std::span<const std::size_t> regions,
              std::vector<zandrel_vocrest_model::ChannelSamples>& output, std::int64_t origin) {
    if (!plan.voice) return;
    std::vector<SampleSpan> spans;
    for (std::size_t i : regions)
        spans.push_back(SampleSpan::make(plan.time_map.forward_index(static_cast<double>(plan.regions[i].start)),
                                         plan.time_map.forward_index(static_cast<double>(plan.regions[i].end))));
    for (const SampleSpan& span : sort_and_merge(std::move(spans)))
        for (std::size_t c = 0; c < output.size() && c < input.audio.channels.size(); ++c) {
            const auto& recorded = input.audio.channels[c];
            const auto& voice = plan.voice->channels[c];
            auto& out = output[c];
            const std::int64_t from = std::max<std::int64_t>({span.start, origin, 0});
            const std::int64_t to = std::min<std::int64_t>(
                {span.end, zandrel_vocrest_model::add_positions(origin, static_cast<std::int64_t>(out.size())),
                 static_cast<std::int64_t>(std::min(recorded.size(), voice.size()))});
            for (std::int64_t pos = from; pos < to; ++pos) {
                const auto at = static_cast<std::size_t>(pos);
                out[static_cast<std::size_t>(pos - origin)] += recorded[at] - voice[at];
            }
        }
}

void render_units(const SourceInput& input, const SourcePlan& plan, const std::vector<std::vector<std::size_t>>& units,
                  std::span<const std::size_t> which, std::vector<zandrel_vocrest_model::ChannelSamples>& output,
                  const RenderConfig& config, const FormantBands* bands, const Engines& engines,
                  std::int64_t origin) {
    const SourceInput heard = heard_input(input, plan);
    // Units write disjoint output ranges: each task touches only its own samples.
    zandrel_vocrest_math::pool::parallel_for(which.size(), [&](std::size_t w) {
        for (std::size_t i : units[which[w]]) {
            const SampleSpan region = plan.regions[i];
            render_region(heard, *plan.view, *plan.f0_view, plan.time_map, region.start, region.end, output, config,
                          bands, engines, origin);
        }
    });
}

std::unique_ptr<SourcePlan> plan_source(const SourceInput& input, const RenderConfig& config, PitchTrack track,
                                        KeptPlanning* kept) {
    auto plan = std::make_unique<SourcePlan>();
    plan->time_map = source_time_map(input, config);
    plan->length = output_length(input, plan->time_map);
    plan->sibilants = sibilant_spans(input.notes);
    plan->view = std::make_unique<psola::SourceView>(input.frames, plan->sibilants);
    plan->engine = source_engine(input.params, config);
    plan->regions = join_regions(input, *plan->view, plan->time_map, plan->length, config,
                                 plan->engine == RenderEngine::harmonic, kept != nullptr ? &kept->cuts : nullptr);
    if (track == PitchTrack::with_repair) {
        plan->repaired = repaired_f0(input, plan->sibilants, config);
        plan->f0_view = std::make_unique<psola::SourceView>(plan->repaired ? *plan->repaired : input.frames,
                                                            plan->sibilants);
        plan->voice = voice_of(input, plan->regions, plan->time_map, kept);
    }
    return plan;
}

}  // namespace detail

// ---- queries -------------------------------------------------------------------

std::vector<SampleSpan> render_regions(const SourceInput& input, const RenderConfig& config) {
    if (input.unedited) return {};
    const auto plan = detail::plan_source(input, config, detail::PitchTrack::stored_only);
    std::vector<SampleSpan> out;
    for (const SampleSpan& region : plan->regions)
        out.push_back(SampleSpan::make(plan->time_map.forward_index(static_cast<double>(region.start)),
                                       plan->time_map.forward_index(static_cast<double>(region.end))));
    return out;
}

std::vector<RegionEngine> region_engines(const SourceInput& input, const RenderConfig& config) {
    if (input.unedited) return {};
    const auto plan = detail::plan_source(input, config, detail::PitchTrack::stored_only);
    const NoteIndex note_index(input.notes);
    std::vector<RegionEngine> out;
    for (const SampleSpan& region : plan->regions)
        out.push_back({region, choose_region(input, region.start, region.end, config, &note_index).engine});
    return out;
}

std::vector<std::uint64_t> quiet_bypassed_notes(const SourceInput& input, const RenderConfig& config,
                                                const Engines& engines) {
    if (input.unedited || !config.resample.quiet_bypass || input.audio.channels.empty()) return {};
    const auto plan = detail::plan_source(input, config, detail::PitchTrack::with_repair);
    const NoteIndex note_index(input.notes);
    std::vector<std::uint64_t> ids;
    for (const SampleSpan& region : plan->regions) {
        const RegionChoice choice = choose_region(input, region.start, region.end, config, &note_index);
        if (choice.engine != RenderEngine::resample) continue;
        const std::int64_t out_start = plan->time_map.forward_index(static_cast<double>(region.start));
        const std::int64_t out_end = plan->time_map.forward_index(static_cast<double>(region.end));
        const std::uint64_t length = static_cast<std::uint64_t>(std::max<std::int64_t>(out_end - out_start, 0));
        const QuietRequest request{input.audio.channels[0], *plan->f0_view, plan->time_map, choice.curves,
                                   out_start, length, config.psola, config.resample};
        if (!engines.quiet_bypassed(request)) continue;
        for (const Note* note : region_notes(note_index, region.start, region.end).notes)
            if (note->edits.pitch_offset_cents != 0.0f) ids.push_back(note->id);
    }
    return ids;
}

}  // namespace zandrel_vocrest_render
