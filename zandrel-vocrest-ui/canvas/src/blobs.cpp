// Note blobs: every fill of a frame goes into one mesh; outlines, curves and marks are
// collected and painted after it, so every line lies above every fill.
#include "zandrel_vocrest_ui/blobs.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_model/prefs.h"
#include "zandrel_vocrest_ui/steps.h"

namespace zandrel_vocrest_ui::blobs {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Rect;
using toolkit::Vec2;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;

// Adding 0.5 before the cast rounds to the nearest whole number, as 127.6 gives 128. The clamp
// keeps the result within a byte.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Scales alpha together with the colour channels, so a smaller factor also makes the colour more
// transparent.
Colour scaled(Colour c, float f) { return {channel(c.r * f), channel(c.g * f), channel(c.b * f), channel(c.a * f)}; }

// Moves each channel about halfway to 255 and makes the result opaque: 0 becomes 127, 100 becomes
// 177 and 255 stays 255.
Colour lightened(Colour c) {
    auto half = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255, v + 127 - v / 2));
    };
    return {half(c.r), half(c.g), half(c.b), 255};
}

// An explicit choice in the edits overrides the note's kind, so a potential note can count as
// active and an active one as inactive.
bool is_active(const Note& note) {
    return note.edits.assignment.activated.value_or(note.kind == NoteKind::active);
}

bool selected_in(const zandrel_vocrest_model::Document& document, std::uint64_t id) {
    return std::find(document.selection.begin(), document.selection.end(), id) != document.selection.end();
}

}  // namespace

// The colours repeat after six tracks. For a track that is not editable all four channels drop to
// 45 percent; alpha 115 is 255 * 0.45 rounded.
Colour track_colour(std::size_t index, bool editable) {
    constexpr Colour colours[6] = {{74, 144, 226, 255}, {230, 145, 56, 255}, {155, 106, 222, 255},
                                   {52, 178, 160, 255}, {219, 196, 72, 255}, {210, 90, 170, 255}};
    const Colour c = colours[index % 6];
    if (editable) return c;
    return {channel(c.r * 0.45f), channel(c.g * 0.45f), channel(c.b * 0.45f), 115};
}

float frame_level(const zandrel_vocrest_model::Frames& frames, double position) {
    // No frames, or no hop to find them by: the note is drawn flat.
    if (frames.rms.empty() || frames.hop == 0) return 0.0f;
    // The position is in source samples. Before the start it reads the first frame, and past the
    // end the last one. The empty check above also keeps size() - 1 from wrapping around.
    const double index = std::max(position, 0.0) / static_cast<double>(frames.hop);
    const auto last = frames.rms.size() - 1;
    const auto k = std::min<std::uint64_t>(numeric::saturating_cast<std::uint64_t>(index), last);
    return frames.rms[k];
}

// Ends the current run of curve points. A single point makes no line and is discarded. A fully
// transparent colour gets width 0, which draw() skips. The clear leaves the vector ready for the
// next run after it has been moved from.
void flush(std::vector<Shape>& shapes, std::vector<Vec2>& points, Colour colour) {
    if (points.size() >= 2) shapes.push_back({std::move(points), false, colour.a == 0 ? 0.0f : 1.25f, colour});
    points.clear();
}

// Adds one note's fill to the shared mesh and its lines to the shapes, and sets its hit area. It
// returns false, with out untouched, when the note is too narrow to draw; the caller must not use
// the hit then.
bool blob(NoteHit& out, toolkit::Mesh& mesh, std::vector<Shape>& shapes, const CanvasView& view,
          const zandrel_vocrest_commands::ViewState& state, const BlobInput& input, const theme::Theme& theme) {
    const Note& note = *input.note;
    const auto span = note.edited_span();
    const auto orig = note.span;
    const double origin = static_cast<double>(input.origin);
    const float xs = view.x_of(origin + static_cast<double>(span.start)) + input.offset.x;
    // The share of the note's width that is drawn when tails are hidden. With a span of 0 to 1000
    // and the tail at 800 it is 0.8. The share is measured in the unedited span and applied to the
    // edited width, and it never falls below 0.05.
    float visible = 1.0f;
    if (!state.show_tails && note.analysed.tail && orig.start < *note.analysed.tail && *note.analysed.tail < orig.end)
        visible = std::clamp(static_cast<float>(static_cast<double>(*note.analysed.tail - orig.start) /
                                                static_cast<double>(orig.end - orig.start)),
                             0.05f, 1.0f);
    const float xe = xs + visible * (view.x_of(origin + static_cast<double>(span.end)) + input.offset.x - xs);
    const float w = xe - xs;
    // Written as a negation so that a NaN width is rejected as well.
    if (!(w >= 0.5f)) return false;

    const float centre = note.edited_centre_cents();
    const float yc = view.y_of(centre) + input.offset.y;
    const float H = view.rect.height();
    // Half the blob's height at full level and neutral gain, taken from the height of 100 cents. A
    // view 600 points high showing 2400 cents gives 25 points, before the theme's factor and the
    // user's percentage. The clamp keeps blobs visible when zoomed out and moderate when zoomed
    // in.
    const float h = std::clamp(theme.mix_low * (H * 100.0f / static_cast<float>(view.pitch_range)) *
                                   state.blob_height_pct / 100.0f,
                               1.5f, 60.0f);

    // A reference note is just an outlined box. It leaves before the mesh, the pitch curve and the
    // other marks are reached.
    if (input.reference) {
        const Rect r{{xs, yc - 0.6f * h}, {xe, yc + 0.6f * h}};
        shapes.push_back({{r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}}, true, 1.0f, input.tint});
        out = {r, note.id, yc};
        return true;
    }

    const bool muted = note.edits.muted;
    const bool active = is_active(note);
    // The order of the tests is the priority: missing audio hides every other state, then muted,
    // silent, inactive and playing. A muted note gets a transparent fill, so its outline further
    // down is what shows it.
    Colour fill = input.tint;
    if (input.audio_missing) fill = theme.grey_film;
    else if (muted) fill = {0, 0, 0, 0};
    else if (note.kind == NoteKind::silent) fill = scaled(input.tint, 0.15f);
    else if (!active) fill = theme.grey_veil;
    else if (input.playing) fill = lightened(input.tint);

    // Only the part of the note inside the view (and a point around it) is built, so that a note
    // hours long costs what it shows. A note wholly inside is built from its start: the points lie
    // every `w / n` from `xs` either way.
    const std::size_t n = std::max<std::size_t>(2, numeric::ceil_to<std::size_t>(w / 2.0f));
    const float shown_from = view.rect.min.x - 2.0f;
    const float shown_to = view.rect.max.x + 2.0f;
    // Turns an x into a column number, rounded outwards and held to 0 ... n. With xs -40, w 100
    // and n 50, a left limit of -2 gives column 19, and a right limit of 402 is held to 50, so 32
    // columns are built.
    const auto point_at = [&](float x, bool up) {
        const double j = (static_cast<double>(x) - xs) / static_cast<double>(w) * static_cast<double>(n);
        return std::clamp(up ? std::ceil(j) : std::floor(j), 0.0, static_cast<double>(n));
    };
    const auto first = numeric::floor_to<std::size_t>(point_at(shown_from, false));
    const auto last = numeric::floor_to<std::size_t>(point_at(shown_to, true));
    const double length = static_cast<double>(orig.end - orig.start);
    // The limits keep a strongly lowered note from vanishing and a strongly raised one from
    // covering its neighbours.
    const float gain = std::clamp(zandrel_vocrest_math::units::db_to_gain(note.edits.gain_db), 0.3f, 1.6f);
    const Colour top_colour = scaled(fill, theme.mix_high);
    const Colour bottom_colour = scaled(fill, theme.mix_mid);
    std::vector<Vec2> upper;
    std::vector<Vec2> lower;
    const std::size_t built = last >= first ? last - first + 1 : 0;
    upper.reserve(built);
    lower.reserve(built);
    // The mesh is shared by all notes of the frame, so this note's indices must start at the
    // vertices already there. Read it before the loop adds more.
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (std::size_t j = first; built > 0 && j <= last; ++j) {
        // Position as a share of the whole unedited note, for the level and the fades. With a
        // hidden tail the last column stops at the tail, while x below needs no such factor
        // because w is already shortened.
        const float f = visible * static_cast<float>(j) / static_cast<float>(n);
        const float level =
            input.frames ? frame_level(*input.frames, static_cast<double>(orig.start) + f * length) / input.largest_peak
                         : 0.0f;
        // The square root lifts quiet passages: a level of 0.25 gives 0.12 + 0.88 * 0.5 = 0.56.
        // Silence, or a note without frames, keeps a thin band of 0.12.
        float a = 0.12f + 0.88f * std::sqrt(std::max(level, 0.0f));
        // Fade lengths are shares of the note. With a fade-in of 0.2 the blob has half its height
        // at f = 0.1. The minimum of 0.01 avoids a division by zero.
        if (note.edits.fade_in) a *= std::min(f / std::max(note.edits.fade_in->length, 0.01f), 1.0f);
        if (note.edits.fade_out) a *= std::min((1.0f - f) / std::max(note.edits.fade_out->length, 0.01f), 1.0f);
        const float half = a * gain * h;
        const float x = xs + w * static_cast<float>(j) / static_cast<float>(n);
        upper.push_back({x, yc - half});
        lower.push_back({x, yc + half});
        // Upper vertex first, then lower: the index loop below relies on this pairing.
        mesh.vertices.push_back({{x, yc - half}, top_colour});
        mesh.vertices.push_back({{x, yc + half}, bottom_colour});
    }
    // Joins each column to the next with two triangles. With base 10 and s = 1, k is 12 and the
    // triangles are 12, 13, 14 and 13, 15, 14. A single column makes none.
    for (std::uint32_t s = 0; s + 1 < built; ++s) {
        const std::uint32_t k = base + 2 * s;
        mesh.indices.insert(mesh.indices.end(), {k, k + 1, k + 2, k + 1, k + 3, k + 2});
    }

    if (!muted && !input.audio_missing && active) {
        Colour highlight = scaled(lightened(fill), 0.9f);
        highlight.a = 230;
        shapes.push_back({upper, false, 1.0f, highlight});
    }
    std::vector<Vec2> outline = upper;
    // The lower edge is appended backwards, so the closed outline runs around the blob instead of
    // crossing it.
    outline.insert(outline.end(), lower.rbegin(), lower.rend());
    if (input.selected) {
        // The wide, faint line goes in before the thin one, since shapes are painted in order;
        // together they look like a glow.
        shapes.push_back({outline, true, 5.0f, scaled(theme.yellow, 0.22f)});
        shapes.push_back({std::move(outline), true, 1.5f, theme.yellow});
    } else if (muted) {
        shapes.push_back({std::move(outline), true, 1.0f, input.tint});
    }

    if (state.show_pitch_curve) {
        const auto& curve = note.analysed.curve;
        const auto& drift = note.analysed.drift;
        const std::size_t count = curve.size();
        // Thins the curve to about one frame per 2 points of width. 1000 frames over 100 points
        // give 1000 / 50 = 20, so every 20th frame is used.
        const auto step = std::max<std::size_t>(
            1, numeric::floor_to<std::size_t>(static_cast<float>(count) / std::max(w / 2.0f, 1.0f)));
        const auto& scale = note.edits.pitch_curve_scale;
        // The frames from the step before the view to the step after it.
        const auto frame_at = [&](float x) {
            return std::clamp((static_cast<double>(x) - xs) / static_cast<double>(w) * static_cast<double>(count), 0.0,
                              static_cast<double>(count));
        };
        // Rounding down to a multiple of the step keeps the same frames chosen while the view
        // scrolls. Starting at the view's edge would pick other frames each time and make the
        // curve shimmer.
        const std::size_t from_k = numeric::floor_to<std::size_t>(frame_at(shown_from)) / step * step;
        const std::size_t to_k = std::min(count, numeric::ceil_to<std::size_t>(frame_at(shown_to)) + step);
        std::vector<Vec2> points;
        for (std::size_t k = from_k; k < to_k; k += step) {
            const float value = curve.data()[k];
            // A NaN frame has no pitch. Ending the run here leaves a gap instead of a line drawn
            // across it.
            if (std::isnan(value)) {
                flush(shapes, points, theme.white_veil);
                continue;
            }
            // Where the drift curve is shorter, the value itself stands in, so its modulation part
            // is zero.
            const float d = k < drift.size() ? drift.data()[k] : value;
            // Drift and modulation are scaled apart, as offsets from the centre. With drift 20,
            // value 50, drift at 50 percent and modulation at 200 percent, the point lies 10 + 60
            // = 70 cents above the centre.
            const double cents = centre + scale.drift_pct / 100.0 * d + scale.modulation_pct / 100.0 * (value - d);
            points.push_back({xs + w * static_cast<float>(k) / static_cast<float>(count), view.y_of(cents) + input.offset.y});
        }
        flush(shapes, points, theme.white_veil);
    }
    if (state.show_separations && note.separation_before != zandrel_vocrest_model::Separation::none) {
        const float width = note.separation_before == zandrel_vocrest_model::Separation::hard ? 2.0f : 1.0f;
        shapes.push_back({{{xs, yc - h - 2.0f}, {xs, yc + h + 2.0f}}, false, width, theme.white});
    }
    if (state.show_sibilants) {
        // Ranges set by an edit replace the analysed ones entirely, even when the edited list is
        // empty.
        const auto& spans = note.edits.assignment.sibilant_ranges ? *note.edits.assignment.sibilant_ranges
                                                                   : note.analysed.sibilants;
        for (const auto& s : spans) {
            const float xa = view.x_of(origin + static_cast<double>(s.start)) + input.offset.x;
            const float xb = view.x_of(origin + static_cast<double>(s.end)) + input.offset.x;
            // Hatches every 5 points, only over the visible part of the span.
            const float from = std::max(xa, view.rect.min.x - h);
            const float to = std::min(xb, view.rect.max.x);
            for (float x = from; x < to; x += 5.0f)
                shapes.push_back({{{x, yc + h}, {std::min(x + h, xb), yc - h}}, false, 1.0f, theme.white_mist});
        }
    }
    // The hit area uses the full height h whatever the level, so a quiet note is as easy to hit as
    // a loud one.
    out = {{{xs, yc - h}, {xe, yc + h}}, note.id, yc};
    return true;
}

// Walks tracks and clips, lets blob() fill one mesh and one list of shapes, then paints mesh,
// shapes and labels in that order. Editable notes come back as hits, the other notes of relevant
// clips as reference hits.
std::pair<std::vector<NoteHit>, std::vector<ReferenceHit>> draw(const toolkit::Painter& painter,
                                                                 const CanvasView& view, const Session& session,
                                                                 const theme::Theme& theme, const BlobParams& params) {
    const auto& document = session.document;
    const auto& state = session.view;
    std::vector<NoteHit> hits;
    std::vector<ReferenceHit> reference_hits;
    // One peak for all sources, so that blob heights can be compared between tracks. The tiny
    // starting value keeps blob() from dividing by zero.
    float largest = 1e-6f;
    for (const auto& source : document.sources)
        for (std::size_t i = 0; i < source.notes.size(); ++i) largest = numeric::nan_max(largest, source.notes[i].analysed.peak);

    toolkit::Mesh mesh;
    std::vector<Shape> shapes;
    const std::size_t track_count = document.tracks.size();
    const double view_end = view.start + view.length;
    for (std::size_t t = 0; t < track_count; ++t) {
        const auto& track = document.tracks[t];
        // Spreads the tracks evenly around the true pitch: with three tracks and a spread of 4 the
        // offsets are -4, 0 and +4.
        const float track_offset = state.spread_unison && track_count != 1
                                       ? (static_cast<float>(t) - static_cast<float>(track_count - 1) / 2.0f) *
                                             params.unison_spread
                                       : 0.0f;
        for (const auto& clip : track.clips) {
            const auto* source = document.source(clip.source);
            if (!source || !source->analysis) continue;
            const std::int64_t origin = clip.origin();
            // In clip mode with a chosen source, clips of other sources turn faint and cannot be
            // edited.
            const bool relevant = !state.clip_mode || !state.clip_source || *state.clip_source == source->id;
            const bool editable = track.editable && relevant;
            const Colour tint = relevant && (!params.hovered_track || *params.hovered_track == track.id)
                                    ? track_colour(t, track.editable)
                                    : theme.label_faint;
            if (state.show_clip_borders) {
                for (const std::int64_t at : {clip.position, clip.end()}) {
                    const float x = view.x_of(static_cast<double>(at));
                    if (x >= view.rect.min.x && x <= view.rect.max.x)
                        shapes.push_back({{{x, view.rect.min.y}, {x, view.rect.max.y}}, false, 1.0f, theme.shade});
                }
            }
            auto one = [&](const Note& note, bool potential) {
                const auto span = note.edited_span();
                const double o = static_cast<double>(origin);
                // Skips notes outside the shown time before any geometry is built.
                if (o + span.end < view.start || o + span.start > view_end) return;
                BlobInput input;
                input.origin = origin;
                input.note = &note;
                input.frames = &source->analysis->frames;
                input.largest_peak = largest;
                input.tint = tint;
                input.reference = !editable;
                input.audio_missing = source->audio_missing;
                // Potential notes are never marked as selected or playing.
                if (!potential) {
                    input.selected = editable && selected_in(document, note.id);
                    // The end is exclusive, so where two notes touch, the play position lights
                    // only the later one.
                    input.playing = state.highlight_playback && params.play_position &&
                                    o + span.start <= *params.play_position && *params.play_position < o + span.end;
                }
                // Only selected notes follow the preview offset. The session is const here, so the
                // notes themselves stay where they are.
                input.offset = input.selected ? Vec2{params.preview_offset.x, params.preview_offset.y + track_offset}
                                              : Vec2{0.0f, track_offset};
                NoteHit hit;
                if (!blob(hit, mesh, shapes, view, state, input, theme)) return;
                if (editable) hits.push_back(hit);
                else if (relevant && !potential) reference_hits.push_back({track.id, hit});
            };
            for (std::size_t i = 0; i < source->notes.size(); ++i) one(source->notes[i], false);
            if (document.assignment_mode)
                for (std::size_t i = 0; i < source->potential_notes.size(); ++i) one(source->potential_notes[i], true);
        }
    }
    painter.mesh(mesh);
    for (const Shape& shape : shapes) {
        // Width 0 marks the transparent curves from flush().
        if (shape.width <= 0.0f) continue;
        if (shape.points.size() == 2 && !shape.closed)
            painter.line(shape.points[0], shape.points[1], shape.width, shape.colour);
        else
            painter.polyline(shape.points, shape.closed, shape.width, shape.colour);
    }
    if (state.show_blob_info) {
        const toolkit::Font font{toolkit::Family::proportional, 10.0f};
        for (const NoteHit& hit : hits) {
            // Narrow blobs get no label, as the text would run over the neighbouring notes.
            if (hit.rect.width() <= 36.0f) continue;
            const auto ref = document.find_note(hit.note);
            if (!ref) continue;
            const double pitch = ref->note->edited_centre_cents();
            const double named = zandrel_vocrest_model::assign(zandrel_vocrest_model::PitchNaming::floor, pitch, 0.0);
            // The name of the chosen pitch and the distance from it: a pitch of 6930 named as 6900
            // shows the name of note 69 and 30.
            const std::string text =
                zandrel_vocrest_math::units::midi_name(numeric::round_to<std::int32_t>(named / 100.0)) + " " +
                std::to_string(numeric::round_to<std::int64_t>(pitch - named));
            painter.text({hit.rect.min.x + 2.0f, hit.rect.max.y - 2.0f}, toolkit::Anchor::left_bottom, font,
                         theme.label, text);
        }
    }
    return {std::move(hits), std::move(reference_hits)};
}

}  // namespace zandrel_vocrest_ui::blobs
