/*
 * Draws the transport panel, with its position display, level meters and keys, and hands the space
 * beside it to three macro cards. Dock::show runs the frame: layout splits the area, the held
 * meter levels are aged and raised, then the draw helpers paint from those results. The Session is
 * only read here. Play, stop and locate go straight to the Host, cycle and record are pushed to
 * the CommandQueue, and a transfer request is left in pending_transfer for the caller. The text
 * helpers turn a sample position into the bar, clock and tempo strings on the display.
 */
#include "zandrel_vocrest_ui/dock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "macro_cards.h"
#include "printf_text.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::dock {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Anchor;
using toolkit::Colour;
using toolkit::Family;
using toolkit::Font;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;

// A floor that saturates, NaN giving 0, before the 1-based count is formed.
std::int64_t counted(double x) { return static_cast<std::int64_t>(numeric::floor_to<std::int32_t>(x)) + 1; }

using dock_text::format;

// Parts of the transport panel: rect is the position display, meters the column to its right, keys
// the row beneath it.
struct Display {
    Rect rect;
    Rect meters;
    Rect keys;
};

// Everything sits 14 inside the panel. The display stops 36 short of the right edge, which leaves
// a gap of 8 and a column 28 wide for the meters at full height. The keys get what remains below
// the display after another gap of 8.
Display display_rects(Rect transport) {
    const Rect inner = transport.shrunk(14.0f);
    const Rect display{inner.min, {inner.max.x - 36.0f, inner.min.y + 54.0f}};
    return {display, {{inner.max.x - 28.0f, inner.min.y}, inner.max}, {{inner.min.x, display.max.y + 8.0f}, {display.max.x, inner.max.y}}};
}

void draw_display(Area& area, Rect d, const Session& session, Host& host, const style::Palette& palette) {
    const auto p = area.painter();
    p.fill_rect(d, 12.0f, palette.canvas);
    neu::sunken_bands(p, d, palette, {.depth = 1, .radius = 12.0f});
    const auto& document = session.document;
    // Read once, so that bar, clock and tempo describe the same instant.
    const double position = static_cast<double>(host.position());
    const std::string bar = bar_text(document, position);
    const std::string clock = clock_text(position, document.sample_rate);
    const Colour bar_colour = palette.dark ? palette.green : Colour::hex(0x0e8a6bff);
    p.text({d.min.x + 12.0f, d.min.y + 8.0f}, Anchor::left_top, {Family::monospace, 22.0f}, bar_colour, bar);
    p.text({d.min.x + 12.0f, d.max.y - 7.0f}, Anchor::left_bottom, {Family::monospace, 11.0f}, palette.text_muted, clock);

    const bool recording = session.transport.recording;
    const bool playing = host.playing();
    // Recording wins over playing, here and in the lamp colour below, so a take that also plays
    // reads RECORDING in red.
    const char* status = recording ? "RECORDING" : playing ? "PLAYING" : "STOPPED";
    p.text({d.max.x - 10.0f, d.min.y + 17.0f}, Anchor::right_centre, {Family::monospace, 8.5f}, palette.text_muted, status);
    const Colour led = recording ? palette.red : playing ? palette.green : palette.text_faint;
    neu::led(p, led, palette, {.centre = {d.max.x - 70.0f, d.min.y + 17.0f}, .lit = host.playing() || recording});
    p.text({d.max.x - 10.0f, d.max.y - 12.0f}, Anchor::right_centre, {Family::monospace, 10.0f}, palette.text_muted,
           tempo_text(document, position));

    const toolkit::Response r = area.interact(d, area.make_id("display"), toolkit::Sense::hover);
    area.record(r, toolkit::Role::label, "Position " + bar + ", " + clock, std::nullopt, std::nullopt, status);
}

void draw_meters(Area& area, Rect strip, const std::array<float, 2>& held, const style::Palette& palette) {
    const auto p = area.painter();
    p.fill_rect(strip, 8.0f, palette.window);
    neu::sunken_bands(p, strip, palette, {.radius = 8.0f});
    for (int side = 0; side < 2; ++side) {
        // The tracks are 6 wide and start 10 apart, which fills a strip of 28 as 6 + 6 + 4 + 6 +
        // 6.
        const float left = strip.min.x + 6.0f + 10.0f * static_cast<float>(side);
        const Rect track{{left, strip.min.y + 8.0f}, {left + 6.0f, strip.max.y - 18.0f}};
        p.fill_rect(track, 3.0f, palette.canvas);
        neu::sunken_bands(p, track, palette, {.radius = 3.0f});
        const float fraction = meter_fraction(held[static_cast<std::size_t>(side)]);
        // At 0 the bar's top edge would lie below its bottom edge, which is kept 1 above the end
        // of the track, so nothing is painted.
        if (fraction > 0.0f) {
            // The scale spans 60 dB, so 0.85 of it is 51 dB above the floor and the bar turns
            // amber above -9 dB.
            const Colour colour = fraction > 0.85f ? palette.amber : palette.green;
            const Rect bar{{track.min.x + 1.0f, track.max.y - fraction * track.height()}, {track.max.x - 1.0f, track.max.y - 1.0f}};
            neu::gradient(p, bar, colour, colour.weakened(0.7f), {.radius = 2.0f, .direction = {0.0f, 1.0f}});
        }
        p.text({track.min.x + 3.0f, strip.max.y - 9.0f}, Anchor::centre, {Family::monospace, 8.0f}, palette.text_faint,
               side == 0 ? "L" : "R");
        toolkit::Response r;
        r.id = area.make_id(side == 0 ? "meter-left" : "meter-right");
        r.rect = track;
        area.record(r, toolkit::Role::value, side == 0 ? "Left level" : "Right level", std::nullopt, fraction);
    }
}

void draw_keys(Area& parent, Rect rect, const Session& session, Host& host, std::optional<bool>& pending_transfer,
               const Sizes& sizes, const style::Palette& palette, CommandQueue& queue) {
    Area keys = row(parent, rect, false, "transport-keys");
    const auto to_start = widgets::round_key(keys, icons::to_start, "Go to Start", {.size = sizes.key_size}, palette);
    widgets::hover_text(to_start, "Go to start");
    if (to_start.clicked) host.locate(0);
    // Taken before the play and stop keys act, so that both judge the same state. The stop key in
    // particular has to know whether playback was running before its own call to host.stop().
    const bool playing = host.playing();
    if (widgets::play_key(keys, {.size = sizes.play_size, .playing = playing}, palette).clicked) {
        if (playing)
            host.stop();
        else
            host.play();
    }
    const auto stop = widgets::round_key(keys, icons::stop, "Stop", {.size = sizes.key_size}, palette);
    widgets::hover_text(stop, "Stop (again: go to start)");
    if (stop.clicked) {
        host.stop();
        // A stop during playback stays where it is; a stop when already stopped returns to sample
        // 0.
        if (!playing) host.locate(0);
    }
    if (!host.is_plugin()) {
        const bool cycle = session.transport.cycle;
        const auto key = widgets::round_key(keys, icons::loop, "Cycle",
                                            {.size = sizes.key_size, .active = cycle}, palette);
        widgets::hover_text(key, "Cycle between the locators");
        // Sends the opposite of the session's state. The key keeps its old look until the session
        // itself reports the change.
        if (key.clicked) queue.push_back({"transport.set_cycle", Value::object({{"on", !cycle}})});
    }
    if (!host.is_plugin()) {
        const bool recording = session.transport.recording;
        if (widgets::pill_key_icon(keys, icons::none, "Record", "Record",
                                   {.height = 32.0f, .led = palette.red, .active = recording}, palette).clicked)
            queue.push_back({recording ? "transport.stop" : "transport.record", Value::object({})});
    } else {
        // The optional is written only on a click, with the state wanted next. On other frames it
        // keeps whatever the caller had in it.
        const bool armed = host.transfer_armed(session);
        if (widgets::pill_key_icon(keys, icons::none, "Transfer", "Transfer",
                                   {.height = 32.0f, .led = palette.red, .active = armed}, palette).clicked)
            pending_transfer = !armed;
    }
}

}  // namespace

// The transport takes 40% of the width, capped by transport_width unless that is NaN. The cards
// share the rest, each with a gap on its left and none after the last. With a dock 1000 wide, a
// gap of 10 and no cap, the transport is 400 wide and the cards are (600 - 30) / 3 = 190 wide,
// starting at 410, 610 and 810, so the last one ends exactly at 1000.
Layout layout(Rect dock, const Sizes& sizes) {
    const float full = dock.width();
    float w = 0.4f * full;
    if (!std::isnan(sizes.transport_width)) w = std::min(w, sizes.transport_width);
    Layout out;
    out.transport = {dock.min, {dock.min.x + w, dock.max.y}};
    const float g = sizes.gap;
    const float xt = out.transport.max.x;
    const float width = ((dock.max.x - xt) - 3.0f * g) / 3.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const float left = xt + g + static_cast<float>(i) * (width + g);
        out.macros[i] = {{left, dock.min.y}, {left + width, dock.max.y}};
    }
    return out;
}

// The tempo and signature maps count from 0 and the text counts from 1. Bar index 4 with 2.6 beats
// into it gives "5.3.3": the third beat, and 0.6 * 4 = 2.4 puts it in the third quarter of that
// beat.
std::string bar_text(const zandrel_vocrest_model::Document& document, double position) {
    const double beat = document.tempo.sample_to_beat(position);
    const auto bar = document.time_signatures.beat_to_bar(beat);
    const double in_bar = bar.beat;
    const double fraction = in_bar - std::trunc(in_bar);
    return format("%lld.%lld.%lld", static_cast<long long>(bar.bar) + 1, static_cast<long long>(counted(in_bar)),
                  static_cast<long long>(counted(fraction * 4.0)));
}

// A sample rate of 0 is read as 1 to keep the division defined. Minutes are floored first because
// the format would round them up, and they run on past 59 as there is no hour field. 3000000
// samples at 48000 are 62.5 seconds, shown as "01:02.500".
std::string clock_text(double position, std::uint32_t sample_rate) {
    const double rate = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
    const double seconds = position / rate;
    const double minutes = std::floor(seconds / 60.0);
    const double rest = std::fmod(seconds, 60.0);
    return format("%02.0f:%06.3f", minutes, rest);
}

// Looks the tempo up at the given position, so the figure follows tempo changes along the song.
std::string tempo_text(const zandrel_vocrest_model::Document& document, double position) {
    return format("%.2f BPM", document.tempo.bpm_at(position));
}

// Peak hold on a linear level: a louder level is taken at once, a quieter one lets the old value
// halve every quarter second. A held 0.8 falls to 0.4 after 0.25 s unless the new level is higher.
// A negative dt counts as 0, so the held value can't grow by itself, and a NaN level counts as no
// reading.
float meter_hold(float held, float level, double dt) {
    const double decay = std::exp2(-4.0 * std::max(dt, 0.0));
    const float fallen = static_cast<float>(static_cast<double>(held) * decay);
    if (std::isnan(level)) return fallen;
    return std::max(fallen, level);
}

// Maps a linear level to a scale from -60 dB to 0 dB: 1.0 gives 1, 0.1 is -20 dB and gives 40 / 60
// = 0.67, 0.001 gives 0. Zero, negative and NaN levels skip the logarithm and take a negative
// number that the clamp turns into 0.
float meter_fraction(float held) {
    const float d = held > 0.0f ? 20.0f * std::log10(held) + 60.0f : -36.0f;
    return std::clamp(d / 60.0f, 0.0f, 1.0f);
}

std::string dial_text(float value) { return format("%.0f %%", static_cast<double>(value)); }

// Returns the header strip and, from 42 below the top, the content area. The title is painted
// without being allocated, and the header strip covers it, so controls laid out there must leave
// its left end free.
CardAreas card(Area& area, Rect rect, std::string_view title, const style::Palette& palette) {
    const auto p = area.painter();
    neu::raised(p, rect, palette.window, palette, {.radius = 18.0f, .strong = true});
    widgets::title_job(title, palette.text_faint, 10.5f).paint(p, {rect.min.x + 18.0f, rect.min.y + 18.0f});
    return {{{rect.min.x + 16.0f, rect.min.y + 10.0f}, {rect.max.x - 14.0f, rect.min.y + 38.0f}},
            {{rect.min.x + 14.0f, rect.min.y + 42.0f}, {rect.max.x - 14.0f, rect.max.y - 10.0f}}};
}

Area row(Area& area, Rect rect, bool right_to_left, std::string_view name) {
    Area out = area.child(rect, right_to_left ? toolkit::Layout::right_to_left : toolkit::Layout::left_to_right, name);
    out.set_spacing(8.0f);
    return out;
}

// Both texts are measured before allocating, as the space has to fit the wider one and the sum of
// their heights plus 2. The id comes from the caption, so a changing value doesn't alter it.
void readout(Area& area, std::string_view caption, std::string_view value, const style::Palette& palette) {
    const auto& fonts = area.ui().fonts();
    const widgets::TextJob top = widgets::title_job(caption, palette.text_faint, 8.5f);
    const Font value_font{Family::proportional, 12.5f};
    const Vec2 top_size = top.size(fonts);
    const Vec2 value_size = fonts.measure(value_font, value);
    const Rect rect = area.allocate({std::max(top_size.x, value_size.x), top_size.y + 2.0f + value_size.y});
    const auto p = area.painter();
    top.paint(p, rect.min);
    p.text({rect.min.x, rect.min.y + top_size.y + 2.0f}, Anchor::left_top, value_font, palette.text_strong, value);
    toolkit::Response r;
    r.id = area.make_id(caption);
    r.rect = rect;
    area.record(r, toolkit::Role::value, caption, std::nullopt, std::nullopt, value);
}

void Dock::show(Area& area, const Session& session, Host& host, std::optional<bool>& pending_transfer,
                const Sizes& sizes, const style::Palette& palette, CommandQueue& queue) {
    const Layout places = layout(area.rect(), sizes);
    {
        toolkit::Response whole;
        whole.id = area.id();
        whole.rect = area.rect();
        area.record(whole, toolkit::Role::group, "dock");
    }
    const double dt = area.ui().frame_seconds();
    // If the host gives no levels, a default OutputLevels stands in, and the meters are still
    // updated on this frame.
    const OutputLevels levels = host.output_levels().value_or(OutputLevels{});
    // Run this once a frame: the decay covers the whole frame time, so a second call would age the
    // levels twice.
    meter_levels[0] = meter_hold(meter_levels[0], levels.left, dt);
    meter_levels[1] = meter_hold(meter_levels[1], levels.right, dt);

    neu::raised(area.painter(), places.transport, palette.window, palette, {.radius = 18.0f, .strong = true});
    const Display d = display_rects(places.transport);
    draw_display(area, d.rect, session, host, palette);
    draw_meters(area, d.meters, meter_levels, palette);
    draw_keys(area, d.keys, session, host, pending_transfer, sizes, palette, queue);

    macro_cards(*this, area, places.macros, session, sizes, palette, queue);
}

}  // namespace zandrel_vocrest_ui::dock
