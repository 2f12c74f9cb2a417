// The note-assignment overlay.
#include "zandrel_vocrest_ui/assignment.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::assignment {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Colour;
using toolkit::Vec2;
using zandrel_vocrest_model::Note;

// Spans are half-open, so notes that merely touch do not overlap: 0 to 100 and 100 to 200 fail on
// 100 < 100.
bool overlaps(const Note& a, const Note& b) {
    const auto x = a.edited_span();
    const auto y = b.edited_span();
    return x.start < y.end && y.start < x.end;
}

}  // namespace

// Stretches a sample of the unedited span linearly into the edited span, then adds the origin.
// With span 1000 to 2000, edited span 3000 to 5000 and origin 0, sample 1500 lands at 2000 * 500 /
// 1000 + 3000 = 4000. Holding the divisor to at least 1 keeps an empty span from dividing by zero.
float sample_to_x(const Note& note, std::int64_t origin, const editor::CanvasView& view, double sample) {
    const double a = static_cast<double>(note.span.start);
    const double b = static_cast<double>(note.span.end);
    const auto e = note.edited_span();
    const double project = static_cast<double>(e.end - e.start) * (sample - a) / std::max(b - a, 1.0) +
                           static_cast<double>(origin) + static_cast<double>(e.start);
    return view.x_of(project);
}

// Finds the local maxima of the flux inside the span. A strength is a share of the largest flux in
// the whole curve, not in the note, so one threshold means the same for all notes of a source.
std::vector<std::pair<std::int64_t, float>> potential_starts(const zandrel_vocrest_model::Frames& frames,
                                                             std::int64_t start, std::int64_t end) {
    std::vector<std::pair<std::int64_t, float>> starts;
    const auto& curve = frames.flux;
    float m = 0.0f;
    for (float v : curve)
        if (!std::isnan(v)) m = std::max(m, v);
    // The maximum stays 0 for an empty or all-NaN curve. Past this line both divisors, hop and m,
    // are non-zero.
    if (!(m > 0.0f) || frames.hop == 0) return starts;
    const std::int64_t hop = frames.hop;
    const auto count = static_cast<std::int64_t>(curve.size());
    // The bounds leave every tested frame a neighbour on both sides. With hop 512 and span 1024 to
    // 4096 in a long curve, frames 3 to 7 are tested; frame 2, at the note's own start, is not.
    const std::int64_t first = std::max<std::int64_t>(start / hop, 0) + 1;
    const std::int64_t last = std::min(count - 1, end / hop);
    for (std::int64_t i = first; i < last; ++i) {
        const float v = curve[i];
        // A plateau yields its last frame, which may equal its left neighbour but must exceed its
        // right one. A NaN among the three fails a comparison, so it gives no peak.
        if (!(v > 0.0f && v >= curve[i - 1] && v > curve[i + 1])) continue;
        const std::int64_t sample = i * hop;
        if (sample >= start && sample < end) starts.push_back({sample, v / m});
    }
    return starts;
}

// Collects each note's lines in unedited source samples with x left at 0, then places them all
// through sample_to_x, so that the lines follow a moved or stretched note.
std::vector<StartLine> start_lines(const Session& session, const editor::CanvasView& view) {
    std::vector<StartLine> lines;
    const auto& document = session.document;
    const double parenthesis = session.view.start_parenthesis;
    const double ball = session.view.start_ball;
    for (const auto& source : document.sources) {
        if (!source.analysis) continue;
        const auto& frames = source.analysis->frames;
        const std::int64_t origin = document.source_origin(source.id);
        for (std::size_t k = 0; k < source.notes.size(); ++k) {
            const Note& note = source.notes[k];
            if (note.kind == zandrel_vocrest_model::NoteKind::silent) continue;
            std::vector<StartLine> own;
            own.push_back({note.id, note.onset(), 0.0f, StartLineKind::onset});
            // A starting point set by an edit wins over the analysed one.
            const auto point = note.edits.assignment.starting_point ? note.edits.assignment.starting_point
                                                                     : note.analysed.start_point;
            if (point && *point > note.span.start) own.push_back({note.id, *point, 0.0f, StartLineKind::starting_point});
            for (const auto& [sample, strength] : potential_starts(frames, note.span.start, note.span.end)) {
                // The two settings count down from full strength. With parenthesis 0.8 and ball
                // 0.3, a strength of 0.1 is dropped, 0.5 is weak and 0.75 is strong.
                if (strength < 1.0 - parenthesis) continue;
                own.push_back({note.id, sample, 0.0f, strength >= 1.0 - ball ? StartLineKind::strong : StartLineKind::weak});
            }
            for (StartLine& line : own) {
                line.x = sample_to_x(note, origin, view, static_cast<double>(line.position));
                // The margin of one point keeps lines that sit right on the view's edge. A NaN x
                // fails the test and is dropped.
                if (view.rect.min.x - 1.0f <= line.x && line.x <= view.rect.max.x + 1.0f) lines.push_back(line);
            }
        }
    }
    return lines;
}

void draw_start_lines(const toolkit::Painter& p, const editor::CanvasView& view, const std::vector<StartLine>& lines,
                      const AssignConfig& config, const theme::Theme& theme,
                      const std::function<std::optional<float>(std::uint64_t)>& centre_of) {
    const float s = config.marker_size;
    const float y0 = view.rect.min.y;
    const float y1 = view.rect.max.y;
    for (const StartLine& line : lines) {
        const float x = line.x;
        // A triangle hanging from the top edge, pointing down since y grows downwards. With
        // marker_size 5 its tip is 8 points below the edge and the line starts at 10, which leaves
        // a small gap.
        const Vec2 marker[] = {{x - s, y0}, {x + s, y0}, {x, y0 + 1.6f * s}};
        switch (line.kind) {
        case StartLineKind::onset:
        case StartLineKind::strong:
            p.line({x, y0 + 2.0f * s}, {x, y1}, 1.0f, theme.red_strong.weakened(0.5f));
            p.fill_convex(marker, theme.red_strong);
            break;
        case StartLineKind::weak:
            p.line({x, y0 + 2.0f * s}, {x, y1}, 1.0f, theme.red_glass);
            if (theme.red_glass != Colour{0, 0, 0, 0}) p.polyline(marker, true, 1.0f, theme.red_glass);
            break;
        case StartLineKind::starting_point:
            // This mark sits at the note's own height instead of the top edge, so without a height
            // from centre_of there is nowhere to draw it.
            if (const auto y = centre_of(line.note)) {
                p.line({x, *y - 10.0f}, {x, *y + 10.0f}, 1.5f, theme.red_strong);
                const Vec2 head[] = {{x - s, *y - 16.0f}, {x + s, *y - 16.0f}, {x, *y - 10.0f}};
                p.fill_convex(head, theme.red_strong);
            }
            break;
        }
    }
}

// Returns the value nearest to x, or x itself when none lies within the tolerance, which is
// inclusive. For values 100 and 108, x 103 and tolerance 6, the distances are 3 and 5, so the
// result is 100. On a tie the earlier value stays.
float snap_x(const std::vector<float>& values, bool bypass, float x, float tolerance) {
    if (bypass) return x;
    std::optional<float> best;
    float distance = 0.0f;
    for (float v : values) {
        const float d = std::abs(v - x);
        if (d <= tolerance && (!best || d < distance)) {
            best = v;
            distance = d;
        }
    }
    return best.value_or(x);
}

// Snaps only to lines of the dragged note itself, and not to its onset. The lines need their x
// filled in, as start_lines does.
float drag_snap_x(float x, const std::vector<StartLine>& lines, std::uint64_t note, const AssignConfig& config,
                  bool bypass) {
    std::vector<float> values;
    for (const StartLine& line : lines)
        if (line.note == note && line.kind != StartLineKind::onset) values.push_back(line.x);
    return snap_x(values, bypass, x, config.snap_distance);
}

// The hovered note wins without a lookup. Otherwise the first selected id that the document still
// holds is taken, since a selection may name notes that are gone.
std::optional<std::uint64_t> overtone_subject(std::optional<std::uint64_t> hovered,
                                              const zandrel_vocrest_model::Document& document) {
    if (hovered) return hovered;
    for (std::uint64_t id : document.selection)
        if (document.find_note(id)) return id;
    return std::nullopt;
}

std::vector<OvertoneCandidate> overtone_candidates(const zandrel_vocrest_model::Document& document,
                                                   std::uint64_t subject, const AssignConfig& config) {
    std::vector<OvertoneCandidate> candidates;
    const auto ref = document.find_note(subject);
    if (!ref) return candidates;
    const auto* source = document.source(ref->source);
    if (!source) return candidates;
    const Note& note = *ref->note;
    const float pitch = note.edited_centre_cents();
    for (const auto& [n, d] : config.ratios) {
        OvertoneCandidate c{std::nullopt, n, d, 0.0};
        // A frequency ratio becomes a distance in cents: 2/1 adds 1200, 1/2 subtracts 1200 and 3/1
        // adds about 1902. A zero denominator counts as 1.
        c.cents = 1200.0 * std::log2(static_cast<double>(n) / static_cast<double>(d == 0 ? 1 : d)) + pitch;
        auto search = [&](const zandrel_vocrest_model::NoteList& list) {
            // The first match ends the search, and because the condition tests c.potential, the
            // second list is then passed over too. A ratio without a match still yields a
            // candidate, with no potential note.
            for (std::size_t k = 0; k < list.size() && !c.potential; ++k) {
                const Note& other = list[k];
                if (other.kind != zandrel_vocrest_model::NoteKind::potential || other.id == subject) continue;
                if (!overlaps(other, note)) continue;
                const double other_pitch = other.edited_centre_cents();
                if (std::abs(other_pitch - c.cents) <= config.match_cents) c.potential = other.id;
            }
        };
        search(source->notes);
        search(source->potential_notes);
        candidates.push_back(c);
    }
    return candidates;
}

// The numerator shows only when the denominator is 1: 3/1 reads "x3" and 1/2 reads "/2".
std::string ratio_label(std::uint32_t numerator, std::uint32_t denominator) {
    return denominator == 1 ? "x" + std::to_string(numerator) : "/" + std::to_string(denominator);
}

std::vector<OvertoneHit> draw_overtones(const toolkit::Painter& p, const editor::CanvasView& view,
                                        const zandrel_vocrest_model::Document& document, std::uint64_t subject,
                                        const AssignConfig& config, const theme::Theme& theme) {
    std::vector<OvertoneHit> hits;
    const auto ref = document.find_note(subject);
    if (!ref) return hits;
    const double origin = static_cast<double>(document.source_origin(ref->source));
    const auto span = ref->note->edited_span();
    const float xs = view.x_of(origin + static_cast<double>(span.start));
    const float xe = view.x_of(origin + static_cast<double>(span.end));
    // At least 8 points wide, so that a very short note still gets a visible line and a usable hit
    // area.
    const float xr = std::isnan(xe) ? xs + 8.0f : std::max(xs + 8.0f, xe);
    const toolkit::Font font{toolkit::Family::proportional, 10.0f};
    for (const OvertoneCandidate& c : overtone_candidates(document, subject, config)) {
        const float y = view.y_of(c.cents);
        if (!(y >= view.rect.min.y && y <= view.rect.max.y)) continue;
        p.dashed_line({xs, y}, {xr, y}, c.potential ? 1.5f : 1.0f, theme.teal, 4.0f, 3.0f);
        p.text({xs + 2.0f, y - 2.0f}, toolkit::Anchor::left_bottom, font, theme.teal,
               ratio_label(c.numerator, c.denominator));
        // The hit area reaches 4 points above and below the thin line. Its potential note may be
        // empty, so whoever handles the hit must check it.
        hits.push_back({c.potential, subject, c.numerator, c.denominator, {{xs, y - 4.0f}, {xr, y + 4.0f}}});
    }
    return hits;
}

}  // namespace zandrel_vocrest_ui::assignment
