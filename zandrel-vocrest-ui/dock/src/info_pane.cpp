/*
 * Draws a tab strip above a scrolling body that shows one tab at a time. InfoPane::show turns a
 * clicked segment into the current tab, lets the matching code fill the body, and keeps the height
 * it used for the next frame. The track inspector works on copies of the track's values: a widget
 * that reports a change leads to a command on the CommandQueue, while the Document is only read.
 * What has to outlive a frame, such as a half typed track name, is kept in the pane's members.
 */
#include "zandrel_vocrest_ui/info_pane.h"

#include <algorithm>
#include <cmath>

#include "printf_text.h"
#include "text_field.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::info_pane {
namespace {

using toolkit::Area;
using toolkit::Rect;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;
using dock_text::format;

// Each call changes a single property: the object holds the track id and one key with its new
// value.
QueuedCommand track_set(std::uint32_t track, const char* key, Value value) {
    return {"track.set", Value::object({{"track", static_cast<std::int64_t>(track)}, {key, std::move(value)}})};
}

// A slider named `name` with its caption and value (`value_text` of the value shown) beside it,
// over a copy of a track value; true with the new value when the user moved it this frame.
std::optional<float> captioned_slider(Area& area, std::string_view name, std::string_view caption, float value,
                                      std::string (*value_text)(float), widgets::Range range,
                                      const style::Palette& palette) {
    // What is left of the line from the cursor on. The slider leaves 100 of it for the caption but
    // never drops below 40: a width of 260 gives a slider of 160, a width of 120 gives 40.
    const float width = area.rect().max.x - area.cursor().x;
    const Rect rect = area.allocate({width, 22.0f});
    Area row = area.child(rect, toolkit::Layout::left_to_right, name);
    const float slider_width = std::max(width - 100.0f, 40.0f);
    const widgets::SliderOutput out = widgets::hslider(row, value, name, range, {.width = slider_width}, palette);
    // Uses the slider's output, not the value passed in, so the text keeps up with a drag in the
    // same frame.
    widgets::label(row, std::string(caption) + " " + value_text(out.value), style::text_style(style::TextStyle::small),
                   palette.text);
    if (!out.response.changed) return std::nullopt;
    return out.value;
}

}  // namespace

std::string volume_text(float db) { return format("%.1f dB", static_cast<double>(db)); }

std::string pan_text(float pan) {
    const auto percent = zandrel_vocrest_math::numeric::round_to<std::int64_t>(std::abs(static_cast<double>(pan)) * 100.0);
    if (percent == 0) return "C";
    return (pan < 0.0f ? "L " : "R ") + std::to_string(percent);
}

// The format prints the sign for positive values too, so 50 reads "+50 ct".
std::string formant_text(float cents) { return format("%+.0f ct", static_cast<double>(cents)); }

namespace {

// InfoPane::show casts between a position in this table and InfoTab in both directions, so the
// order here must follow the values of that enum.
constexpr widgets::Segment tab_segments[] = {{"Note", "Note Inspector"},
                                             {"Track", "Track Inspector"},
                                             {"Algorithm", "Algorithm Inspector"},
                                             {"Project", "Project Browser"},
                                             {"Files", "File Browser"}};

}  // namespace

// Tries the given id, then the track of the first selected note, then the first track. An id or
// note that is no longer found falls through to the next choice, and null comes back only when the
// document has no tracks. The pointer leads into the document, so don't keep it beyond the frame.
const Track* inspected_track(const Document& document, std::optional<std::uint32_t> id) {
    if (id)
        if (const Track* track = document.track(*id)) return track;
    if (!document.selection.empty())
        if (const auto found = document.find_note(document.selection.front()))
            if (const Track* track = document.track_of_source(found->source)) return track;
    if (document.tracks.empty()) return nullptr;
    return &document.tracks.front();
}

void track_inspector_for(Area& area, const Document& document, std::optional<std::uint32_t> id,
                         std::optional<std::string>& typed_name, CommandQueue& queue) {
    const style::Palette palette = style::current(area.ui());
    const Track* track = inspected_track(document, id);
    if (!track) {
        widgets::label(area, "No track", style::text_style(style::TextStyle::body), palette.text_muted);
        return;
    }
    const std::uint32_t tid = track->id;
    const float width = area.rect().max.x - area.cursor().x;

    // While a name is being typed the unfinished text takes the place of the document's name;
    // otherwise each frame starts from the document again.
    std::string text = typed_name.value_or(track->name);
    const dock_fields::TextFieldState field = dock_fields::text_field(area, "Track name", text, std::min(width, 200.0f));
    // Leaving the field commits the text, and only if it differs, so a visit without a change
    // queues nothing. The typed text is dropped either way, and from then on the field shows what
    // the document holds.
    if (field.left) {
        if (text != track->name)
            queue.push_back({"track.rename", Value::object({{"name", text}, {"track", static_cast<std::int64_t>(tid)}})});
        typed_name.reset();
    } else if (field.editing) {
        typed_name = std::move(text);
    } else {
        typed_name.reset();
    }

    // A slider yields a value only on frames where it changed, so a drag queues one command for
    // each such frame and an idle slider none.
    if (auto v = captioned_slider(area, "Volume dB", "Volume", track->gain_db, volume_text, {-60.0f, 12.0f}, palette))
        queue.push_back(track_set(tid, "gain_db", static_cast<double>(*v)));
    if (auto v = captioned_slider(area, "Pan", "Pan", track->pan, pan_text, {-1.0f, 1.0f}, palette))
        queue.push_back(track_set(tid, "pan", static_cast<double>(*v)));
    {
        const Rect rect = area.allocate({width, 26.0f});
        Area row = area.child(rect, toolkit::Layout::left_to_right, "mute-solo");
        // The lamp shows the document's state and a click asks for its opposite, here and for
        // Solo.
        if (widgets::pill_key(row, "Mute", "Mute",
                              {.height = 24.0f, .led = palette.amber, .active = track->muted}, palette).clicked)
            queue.push_back(track_set(tid, "muted", !track->muted));
        if (widgets::pill_key(row, "Solo", "Solo",
                              {.height = 24.0f, .led = palette.green, .active = track->solo}, palette).clicked)
            queue.push_back(track_set(tid, "solo", !track->solo));
    }
    if (auto v = captioned_slider(area, "Formants ct", "Formants", track->formant_cents, formant_text, {-1200.0f, 1200.0f},
                                  palette))
        queue.push_back(track_set(tid, "formant_cents", static_cast<double>(*v)));
}

void InfoPane::show(Area& area, const Session& session, const inspector::Sizes& sizes, const style::Palette& palette,
                    CommandQueue& queue) {
    const Rect whole = area.rect();
    const Rect strip{whole.min, {whole.max.x, whole.min.y + 26.0f}};
    {
        Area top = area.child(strip, toolkit::Layout::left_to_right, "info-tabs");
        if (auto chosen = widgets::segmented(top, tab_segments, static_cast<std::size_t>(tab),
                                             {.fill = true, .width = strip.width(), .height = 26.0f}, palette))
            tab = static_cast<InfoTab>(*chosen);
    }
    const Rect body_rect{{whole.min.x, strip.max.y + 10.0f}, whole.max};
    // Checked after the tab strip, so the tabs still respond when the pane is too low to have a
    // body.
    if (body_rect.height() <= 0.0f) return;
    const float content_width = std::max(body_rect.width() - 14.0f, 40.0f);
    // The real height is known only after the body is drawn, so this uses the one measured last
    // frame. In a body 300 high, content that used 500 scrolls over 500, and content that used 120
    // gets 299. Just after a tab change the height is still that of the former tab.
    const float content_height = std::max(body_height, body_rect.height() - 1.0f);
    float used = 0.0f;
    toolkit::scroll_area(area, body_rect, {content_width, content_height}, "info-body", [&](Area& body) {
        switch (tab) {
        case InfoTab::Note: inspector::note_tab(body, session.document, sizes, palette, queue); break;
        case InfoTab::Track:
            // The list runs before the inspector reads tracks.selected, so a choice it makes there
            // shows in the same frame.
            tracks.list(body, session, queue);
            tracks::editing_mix_fader(body, session, queue);
            dock_fields::separator(body, palette);
            track_inspector_for(body, session.document, tracks.selected, typed_name, queue);
            break;
        case InfoTab::Algorithm: inspector::algorithm_tab(body, session.document, palette, queue); break;
        case InfoTab::Project:
            project_browser(body, session.document, queue);
            transfer_path_row(body, session.document, transfer_path_text, queue);
            transfer_file_list(body, session.document);
            break;
        case InfoTab::Files: files_tab(body, folder, audio_files, queue); break;
        }
        // The distance the cursor has moved from the top is the height the tab took up.
        used = body.cursor().y - body.rect().min.y;
    });
    body_height = used;
}

}  // namespace zandrel_vocrest_ui::info_pane
