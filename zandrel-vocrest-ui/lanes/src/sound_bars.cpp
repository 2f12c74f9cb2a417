// The sound pane's bar view: the bars of one spectrum area, the mean spectrum over them, the
// proportional zone and the formant strip, their clicks and drags; and the measurement of the
// mean spectrum on a side thread, one at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lane_colours.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_ui/sound_pane.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::sound_pane {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Colour;
using toolkit::Rect;
using toolkit::Response;
using toolkit::Sense;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::SoundEditorSettings;

struct AreaKeys {
    const char* name;
    std::size_t count;
    const char* values;
    const char* below;
};
// The index is the area number used throughout, so values_of, below_of and the labels in tab_row
// must keep the same order. Areas 0 to 2 share one value for bar 0; area 3 has its own.
constexpr AreaKeys areas[] = {{"lo", 64, "lo_register_db", "below_db"},
                              {"harmonics", 64, "harmonics_db", "below_db"},
                              {"hi", 64, "hi_register_db", "below_db"},
                              {"eq", 85, "eq_db", "eq_below_db"}};

const std::vector<float>& values_of(const SoundEditorSettings& s, std::uint8_t area) {
    switch (area) {
        case 0: return s.lo_register_db;
        case 2: return s.hi_register_db;
        case 3: return s.eq_db;
        default: return s.harmonics_db;
    }
}
float below_of(const SoundEditorSettings& s, std::uint8_t area) { return area == 3 ? s.eq_below_db : s.below_db; }

// Bars run from 0 to count: bar 0 is the "<" value and bar i is entry i - 1 of the array. Bars
// past the end of a shorter array read as 0 dB.
float bar_value(const SoundEditorSettings& s, std::uint8_t area, std::size_t i) {
    if (i == 0) return below_of(s, area);
    const auto& values = values_of(s, area);
    return i - 1 < values.size() ? values[i - 1] : 0.0f;
}

float formant_value(const SoundEditorSettings& s, std::size_t i) {
    if (i == 0) return s.formant_cents;
    return i - 1 < s.formant_band_cents.size() ? s.formant_band_cents[i - 1] : 0.0f;
}

Value sources_of(std::uint32_t source) { return Value::array({static_cast<std::uint64_t>(source)}); }

Value float_array(const std::vector<float>& values) {
    zandrel_vocrest_json::Array out;
    out.reserve(values.size());
    for (const float v : values) out.push_back(Value(static_cast<double>(v)));
    return Value(std::move(out));
}

/// `sound_editor.set` of the area's whole value array (each entry in `range` changed by
/// `change`), with the "<" value when bar 0 is in the range. Entries past a shorter stored
/// array are padded with 0 first.
QueuedCommand scaled_set(std::uint32_t source, const SoundEditorSettings& s, std::uint8_t area,
                         const std::function<bool(std::size_t)>& in_range, const std::function<float(float)>& change,
                         float max_db) {
    const AreaKeys& keys = areas[area];
    std::vector<float> values = values_of(s, area);
    values.resize(std::max(values.size(), keys.count), 0.0f);
    // The test takes bar numbers, so a range of bars 1 and 2 changes entries 0 and 1. Each changed
    // value is held between -140 and max_db, however large the shift or factor.
    for (std::size_t i = 1; i <= keys.count; ++i)
        if (in_range(i)) values[i - 1] = numeric::clamp(change(values[i - 1]), -140.0f, max_db);
    Value settings = Value::object({{keys.values, float_array(values)}});
    if (in_range(0))
        settings[keys.below] = static_cast<double>(numeric::clamp(change(below_of(s, area)), -140.0f, max_db));
    return {"sound_editor.set", Value::object({{"sources", sources_of(source)}, {"settings", std::move(settings)}})};
}

std::string bar_label(std::size_t i, std::uint8_t area) {
    if (i == 0) return "<";
    // Area 3 has one bar per semitone: bar 1 is MIDI note 43 and bar 85 is 127, the highest MIDI
    // note.
    if (area == 3) return zandrel_vocrest_math::units::midi_name(static_cast<std::int32_t>(i) + 42);
    return std::to_string(i);
}

// ---- SipHash-1-3 ----

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

void put_le(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

const char* area_name(std::uint8_t bar_area) { return areas[std::min<std::uint8_t>(bar_area, 3)].name; }

// Splits the width into count + 1 equal columns, as bar 0 comes first, and lays the dB scale
// linearly over the height. For 64 bars, 650 px give 10 px a column; -48 to 12 dB over 240 px
// gives 4 px per dB, with 0 dB 48 px below the top. max_db must be above min_db.
Geom Geom::of(Rect bars, std::size_t count, const BarsConfig& config) {
    Geom g;
    g.count = count;
    g.min_db = config.min_db;
    g.max_db = config.max_db;
    g.left = bars.min.x;
    g.bar_width = bars.width() / static_cast<float>(count + 1);
    g.top = bars.min.y;
    g.bottom = bars.max.y;
    g.px_per_db = bars.height() / (config.max_db - config.min_db);
    g.zero_y = g.top + g.px_per_db * config.max_db;
    return g;
}

// NaN and values under min_db land on the bottom edge, values over max_db on the top one. With 4
// px per dB and 0 dB at y = 48, a value of 6 dB gives y = 24.
float Geom::y_of(float db) const {
    const float v = std::isnan(db) ? min_db : std::max(db, min_db);
    return numeric::clamp(zero_y - v * px_per_db, top, std::max(top, bottom));
}

float Geom::db_at(float y) const {
    // The last pixel row stands for -140 dB, whatever min_db is. With the bottom at 240, 0 dB at
    // 48 and 4 px per dB, y = 239 gives -140 and y = 238 gives -47.5.
    if (y >= bottom - 1.0f) return -140.0f;
    return numeric::clamp((zero_y - y) / px_per_db, -140.0f, max_db);
}

std::size_t Geom::index_at(float x) const {
    const float raw = std::floor((x - left) / bar_width);
    // The negated test also catches NaN, so that and a point left of the bars give bar 0. A point
    // past the right edge gives the last bar.
    if (!(raw >= 0.0f)) return 0;
    return std::min(numeric::saturating_cast<std::size_t>(raw), count);
}

// Turns one finished drag into one command. With alt, the bars from press to release move together
// by the vertical distance. Without it, a drag within one column sets that bar, and a longer one
// sends the levels of both ends.
CommandQueue drag_commands(std::uint32_t source, const SoundEditorSettings& settings, std::uint8_t bar_area,
                           const Geom& geom, bool alt, Vec2 press, Vec2 release, const BarsConfig& config) {
    const std::size_t i0 = geom.index_at(press.x), i1 = geom.index_at(release.x);
    const char* name = area_name(bar_area);
    if (alt) {
        // Screen y grows downwards, so an upward drag gives a positive delta. 40 px up at 4 px per
        // dB with a factor of 0.5 adds 5 dB.
        const float delta = (press.y - release.y) / geom.px_per_db * config.alt_drag_factor;
        const std::size_t lo = std::min(i0, i1), hi = std::max(i0, i1);
        return {scaled_set(source, settings, bar_area, [&](std::size_t i) { return i >= lo && i <= hi; },
                           [&](float v) { return v + delta; }, config.bar_max_db)};
    }
    if (i0 == i1)
        return {{"sound_editor.set_bar", Value::object({{"sources", sources_of(source)},
                                                        {"area", name},
                                                        {"index", static_cast<std::uint64_t>(i0)},
                                                        {"db", static_cast<double>(geom.db_at(release.y))}})}};
    // The ends go out in drag order, so "from" is the greater index after a drag to the left; each
    // index keeps its own level.
    return {{"sound_editor.set_range", Value::object({{"sources", sources_of(source)},
                                                      {"area", name},
                                                      {"from", static_cast<std::uint64_t>(i0)},
                                                      {"to", static_cast<std::uint64_t>(i1)},
                                                      {"from_db", static_cast<double>(geom.db_at(press.y))},
                                                      {"to_db", static_cast<double>(geom.db_at(release.y))}})}};
}

QueuedCommand formant_command(std::uint32_t source, std::size_t band, float cents) {
    return {"sound_editor.set_formant_band", Value::object({{"sources", sources_of(source)},
                                                            {"band", static_cast<std::uint64_t>(band)},
                                                            {"cents", static_cast<double>(cents)}})};
}

// Shifts the curve so that its loudest finite value sits at 0 dB: -30, -20 and -infinity give two
// points, at -10 and 0. Values that are not finite are left out, and input without a finite value
// gives no points. The argument first is the bar number of values[0]; each point lies in the
// middle of its column.
std::vector<Vec2> mean_line(std::span<const float> values, std::size_t first, const Geom& geom) {
    float m = -std::numeric_limits<float>::infinity();
    for (const float v : values)
        if (std::isfinite(v)) m = std::max(m, v);
    std::vector<Vec2> points;
    if (!std::isfinite(m)) return points;
    for (std::size_t k = 0; k < values.size(); ++k)
        if (std::isfinite(values[k]))
            points.push_back({geom.left + (static_cast<float>(first + k) + 0.5f) * geom.bar_width,
                              geom.y_of(values[k] - m)});
    return points;
}

std::vector<std::size_t> octave_bars(std::size_t index, std::uint8_t bar_area, std::size_t count) {
    if (index == 0) return {0};
    std::vector<std::size_t> bars;
    if (bar_area == 3) {
        // An octave is 12 bars here, and the list also takes the octaves below the clicked bar:
        // bar 15 of 85 gives 3, 15, 27 and so on up to 75.
        const std::size_t l = (index - 1) % 12;
        for (std::size_t b = l + 1; b <= count; b += 12) bars.push_back(b);
        return bars;
    }
    // An octave is a doubling here, and the list starts at the clicked bar: 3 of 64 gives 3, 6,
    // 12, 24 and 48. The test for 0 ends the loop should the doubling wrap round.
    for (std::size_t b = index; b <= count && b != 0; b *= 2) bars.push_back(b);
    return bars;
}

// Draws one area from the document's settings and turns input into queued commands; it never
// writes the settings itself. What must last between frames, such as the marked bars and the
// starting points of drags, is held in the pane.
void show_bars(toolkit::Area& area, SoundPane& pane, const Session& session, std::uint32_t source, std::uint8_t bar_area,
               CommandQueue& queue) {
    const auto* found = session.document.source(source);
    if (found == nullptr || bar_area > 3) return;
    const SoundEditorSettings& s = found->sound;
    const BarsConfig& config = pane.config;
    if (pane.marked_area != bar_area || pane.marked_source != source) {
        pane.marked.clear();
        pane.marked_area = bar_area;
        pane.marked_source = source;
    }
    const AreaKeys& keys = areas[bar_area];
    const float width = std::max(area.rect().width(), 1.0f);
    const Rect zone = area.allocate({width, config.zone_height});
    const Rect bars = area.allocate({width, config.bars_height});
    const Geom g = Geom::of(bars, keys.count, config);
    const auto p = area.painter();
    auto& ui = area.ui();
    const auto modifiers = ui.modifiers();
    p.line({g.left, g.zero_y}, {bars.max.x, g.zero_y}, 1.0f, Colour{160, 160, 160, 255});
    for (std::size_t i = 0; i <= keys.count; ++i) {
        const float v = bar_value(s, bar_area, i);
        // Each bar leaves 1 px free on both sides. In a column narrower than 2 px, x1 falls left
        // of x0, so the rectangles below take the larger of the two.
        const float x0 = g.left + static_cast<float>(i) * g.bar_width + 1.0f;
        const float x1 = g.left + static_cast<float>(i + 1) * g.bar_width - 1.0f;
        const float y = g.y_of(v);
        const bool on = std::binary_search(pane.marked.begin(), pane.marked.end(), i);
        p.fill_rect({{x0, std::min(y, g.zero_y)}, {std::max(x0, x1), std::max(y, g.zero_y)}}, 0.0f,
                    on ? Colour{240, 240, 255, 255} : Colour{110, 170, 230, 255});
        const std::string label = bar_label(i, bar_area);
        Response column = area.interact({{x0, g.top}, {std::max(x0, x1), g.bottom}},
                                        area.make_id(std::string(keys.name) + " bar " + std::to_string(i)), Sense::hover);
        char value[48];
        std::snprintf(value, sizeof value, ": %.1f dB", static_cast<double>(v));
        if (column.hovered) widgets::hover_text(column, label + value);
        area.record(column, toolkit::Role::value, std::string(keys.name) + " bar " + label, std::nullopt,
                    static_cast<double>(v));
    }
    if (const SharedSpectra spectra = mean_spectra(ui, pane, session, source)) {
        const auto& means = bar_area == 3 ? spectra->band_means : spectra->harmonic_means;
        const auto points = mean_line(means, 1, g);
        if (points.size() >= 2) {
            const toolkit::ClipScope clip(bars);
            p.polyline(points, false, 1.5f, Colour{240, 200, 90, 255});
        }
    }
    const Response r = area.interact(bars, area.make_id(std::string("bars drag ") + keys.name), Sense::click_and_drag);
    area.record(r, toolkit::Role::group, std::string(keys.name) + " bars");
    // A click that follows a double click would reduce the octave marks to a single bar, so the
    // flag set by the double click makes that click count for nothing. The exchange runs only in a
    // frame with a click, so the flag waits until one comes.
    const bool after_double = r.clicked && std::exchange(pane.double_press, false);
    if (r.double_clicked) pane.double_press = true;
    if (r.clicked && r.pointer && !after_double) {
        const std::size_t index = g.index_at(r.pointer->x);
        if (modifiers.ctrl || modifiers.command || modifiers.mac_cmd) {
            queue.push_back({"sound_editor.set_bar", Value::object({{"sources", sources_of(source)},
                                                                    {"area", keys.name},
                                                                    {"index", static_cast<std::uint64_t>(index)},
                                                                    {"db", 0.0}})});
        } else if (modifiers.shift) {
            // Toggles the bar at its sorted place. The order matters: marked bars are found by
            // binary search, and the zone takes its extent from the first and last entries.
            const auto at = std::lower_bound(pane.marked.begin(), pane.marked.end(), index);
            if (at != pane.marked.end() && *at == index)
                pane.marked.erase(at);
            else
                pane.marked.insert(at, index);
        } else {
            pane.marked.assign(1, index);
        }
    } else if (r.double_clicked && r.pointer && !(modifiers.ctrl || modifiers.command)) {
        pane.marked = octave_bars(g.index_at(r.pointer->x), bar_area, keys.count);
    }
    // Keeps the press point for the later frames of the drag. Until the release only a line is
    // drawn, so a drag queues its command once.
    if (r.drag_started) pane.bar_drag = r.press_origin;
    if (r.dragging && pane.bar_drag && r.pointer) {
        const toolkit::ClipScope clip(bars);
        p.line(*pane.bar_drag, *r.pointer, 1.0f, Colour{255, 255, 255, 255});
    }
    if (r.drag_stopped) {
        // The exchange clears the start even when the release has no pointer; such a drag changes
        // nothing and leaves nothing behind. Alt counts as it is at the release.
        const auto press = std::exchange(pane.bar_drag, std::nullopt);
        if (press && r.pointer)
            for (QueuedCommand& c : drag_commands(source, s, bar_area, g, modifiers.alt, *press, *r.pointer, config))
                queue.push_back(std::move(c));
    }
    if (!pane.marked.empty()) {
        // The zone spans from the first to the last marked bar and covers unmarked ones between
        // them, but its drag changes the marked bars alone.
        const Rect marked{{g.left + static_cast<float>(pane.marked.front()) * g.bar_width, zone.min.y},
                          {g.left + static_cast<float>(pane.marked.back() + 1) * g.bar_width, zone.max.y}};
        p.fill_rect(marked, 0.0f, Colour{90, 90, 90, 255});
        const Response z =
            area.interact(marked, area.make_id(std::string("proportional zone ") + keys.name), Sense::click_and_drag);
        area.record(z, toolkit::Role::group, "proportional zone");
        if (z.drag_started) pane.zone_drag = z.press_origin;
        if (z.drag_stopped) {
            const auto press = std::exchange(pane.zone_drag, std::nullopt);
            if (press && z.pointer) {
                // Dragging up by zone_db_per_unit on the dB scale adds 1 to the factor. With 10 dB
                // per unit and 4 px per dB, 40 px up doubles the values, 40 px down makes them 0,
                // and further down turns their signs. Bars at 0 dB stay there.
                const float factor = (press->y - z.pointer->y) / g.px_per_db / config.zone_db_per_unit + 1.0f;
                const auto& list = pane.marked;
                queue.push_back(scaled_set(
                    source, s, bar_area, [&](std::size_t i) { return std::binary_search(list.begin(), list.end(), i); },
                    [&](float v) { return v * factor; }, config.bar_max_db));
            }
        }
    }
    if (bar_area == 3) return;
    const Rect strip = area.allocate({width, config.formant_strip_height});
    p.fill_rect(strip, 0.0f, Colour{40, 40, 40, 255});
    const float ym = strip.centre().y;
    for (std::size_t i = 0; i <= keys.count; ++i) {
        const float xc = g.left + (static_cast<float>(i) + 0.5f) * g.bar_width;
        const float c = formant_value(s, i);
        p.line({xc, ym}, {xc + c / config.formant_full_cents * g.bar_width / 2.0f, ym}, 3.0f, Colour{200, 120, 200, 255});
    }
    const Response f = area.interact(strip, area.make_id(std::string("formant strip ") + keys.name), Sense::click_and_drag);
    area.record(f, toolkit::Role::group, "formant strip");
    if (f.drag_started) {
        // Cleared first, so a start without a press point leaves no older drag behind. The band is
        // fixed at the press, whichever column the release is in.
        pane.formant_drag.reset();
        if (f.press_origin) {
            const std::size_t band = g.index_at(f.press_origin->x);
            pane.formant_drag = SoundPane::FormantDrag{band, formant_value(s, band), f.press_origin->x};
        }
    }
    if (f.drag_stopped) {
        const auto drag = std::exchange(pane.formant_drag, std::nullopt);
        // The distance is added to the value at the press: a band at 50 cents, dragged 20 px right
        // at 2 cents per px, is set to 90.
        if (drag && f.pointer)
            queue.push_back(formant_command(source, drag->band,
                                            drag->start_cents + (f.pointer->x - drag->press_x) * config.formant_cents_per_px));
    }
    if (f.clicked && f.pointer && (modifiers.ctrl || modifiers.command || modifiers.mac_cmd))
        queue.push_back(formant_command(source, g.index_at(f.pointer->x), 0.0f));
}

// ---- mean spectra ----

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= std::uint64_t{bytes[i + k]} << (8 * k);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The closing word carries the low byte of the length on top and up to seven leftover bytes
    // below it. 11 bytes give one full word, then three bytes under an 11.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t{bytes[i + k]} << (8 * k);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int k = 0; k < 3; ++k) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

// Identifies what a measurement was made from: the start and end of each note, in order, and the
// frame count of the audio, or 0 without audio. The cache and the running measurement are matched
// by this key together with the source id.
std::uint64_t spectra_key(const Session& session, std::uint32_t source) {
    std::vector<std::uint8_t> bytes;
    if (const auto* found = session.document.source(source)) {
        bytes.reserve(found->notes.size() * 16 + 8);
        for (const auto& note : found->notes) {
            put_le(bytes, static_cast<std::uint64_t>(note.span.start));
            put_le(bytes, static_cast<std::uint64_t>(note.span.end));
        }
    }
    const auto audio = session.audio_of(source);
    put_le(bytes, audio ? static_cast<std::uint64_t>(audio->frames()) : 0);
    return siphash13(bytes);
}

// Returns the spectra for the current key, or null, without waiting for a measurement still at
// work. Over several frames it starts a thread, returns null while that works, then moves the
// result into the cache and answers from there.
SharedSpectra mean_spectra(toolkit::Ui& ui, SoundPane& pane, const Session& session, std::uint32_t source) {
    const std::uint64_t key = spectra_key(session, source);
    if (pane.cached && pane.cached->source == source && pane.cached->key == key) return pane.cached->spectra;
    auto done = [](const Measurement& m) {
        std::lock_guard lock(m.cell->mutex);
        return m.cell->done;
    };
    if (pane.running && pane.running->key == key && pane.running->source == source) {
        if (!done(*pane.running)) return nullptr;
        SharedSpectra result;
        {
            // The lock must end with this block: the reset after it can release the last hold on
            // the cell, and with it the mutex.
            std::lock_guard lock(pane.running->cell->mutex);
            result = std::move(pane.running->cell->result);
        }
        pane.running.reset();   // the thread has ended its work; this joins it
        // A measurement that failed is kept as "nothing" for its key: no retry every frame,
        // a new one once the key changes.
        pane.cached = CachedSpectra{result, key, source};
        return result;
    }
    if (pane.running) {
        // One measurement at a time: the one for an older key finishes first, its result is
        // dropped, and this key is measured after it.
        if (!done(*pane.running)) {
            pane.pending = std::pair{key, source};
            return nullptr;
        }
        pane.running.reset();
    }
    pane.pending.reset();
    const auto* found = session.document.source(source);
    const auto audio = session.audio_of(source);
    // Nothing is cached in this case, so later frames try again, for instance once the analysis is
    // there.
    if (found == nullptr || !audio || !found->analysis) return nullptr;
    MeasureInputs inputs{audio, found->analysis, found->notes.view(), session.settings().render.sound};
    if (pane.waker->empty()) {
        toolkit::Repaint* repaint = &ui.repaint();
        pane.waker->set([repaint] { repaint->from_any_thread(); });
    }
    auto cell = std::make_shared<SpectraCell>();
    // The thread gets its own inputs, cell and copy of the measure function, and just a weak hold
    // on the waker. It never touches the pane, which may be gone before the thread ends.
    std::weak_ptr<Waker> waker = pane.waker;
    Measure measure = pane.measure;
    Measurement m;
    m.key = key;
    m.source = source;
    m.cell = cell;
    m.thread.emplace([inputs = std::move(inputs), cell, waker, measure = std::move(measure)] {
        SharedSpectra result;
        try {
            result = std::make_shared<const SourceSpectra>(measure(inputs));
        } catch (...) {
            // The cell still says done, so the pane is not left waiting for this thread.
        }
        {
            std::lock_guard lock(cell->mutex);
            cell->result = std::move(result);
            cell->done = true;
        }
        // The wake comes after done is set and the lock is released, so the frame it asks for can
        // take the result. Without it the curve would wait for some other cause to redraw.
        if (const auto wake = waker.lock()) (*wake)();
        return true;
    });
    // A system that grants no thread: skip the measurement in this frame and try again later.
    if (!m.thread->on_own_thread()) return nullptr;
    pane.running.emplace(std::move(m));
    return nullptr;
}

}  // namespace zandrel_vocrest_ui::sound_pane
