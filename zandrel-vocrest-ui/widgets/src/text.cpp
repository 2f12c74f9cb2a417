/*
 * Prepares, measures and paints text for the widgets. A text job bundles string, font, colour and
 * letter spacing, and a galley pairs such a job with its measured size, so that a label can
 * reserve space before it paints. Titles are capitalised from UTF-8 on the way into their job.
 * Wrapping splits at spaces and sends each finished line through the plain label.
 */
#include <cwctype>
#include <locale>

#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {
namespace {

const std::ctype<wchar_t>* unicode_ctype() {
    // Looked up once and then kept, including a null result. The locale is static as well because
    // the facet pointer is valid only while a locale holding it exists.
    static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
        try {
            // The constructor throws if the system has no locale of this name. Callers then get
            // null and must cope with it.
            static const std::locale locale("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(locale);
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return facet;
}

}  // namespace

Rect TextJob::paint(const toolkit::Painter& painter, Vec2 top_left) const {
    return painter.text(top_left, toolkit::Anchor::left_top, font, colour, text, letter_spacing);
}

std::string upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* ctype = unicode_ctype();
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        std::uint32_t c = 0;
        const int n = toolkit::read_char(c, p, end);
        // Moves on by at least one byte, so input that cannot be decoded does not stall the loop.
        p += n > 0 ? n : 1;
        if (c == 0xDF) {   // sharp s has no one-letter capital in common use
            out += "SS";
            continue;
        }
        // ASCII needs no facet, so it is capitalised even when the locale is absent. Other
        // characters then stay unchanged.
        if (c < 0x80)
            c = static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(c)));
        else if (ctype != nullptr)
            c = static_cast<std::uint32_t>(ctype->toupper(static_cast<wchar_t>(c)));
        out += toolkit::char_text(c);
    }
    return out;
}

TextJob title_job(std::string_view text, Colour colour, float size) {
    // Spacing grows with the font: size 10.5 gives 1.68 points between letters.
    return {upper_case(text), {toolkit::Family::monospace, size}, colour, 0.16f * size};
}

Galley galley(toolkit::Ui& ui, std::string_view text, Font font, Colour colour) {
    TextJob job{std::string(text), font, colour, 0.0f};
    // Measured before the return statement, since the job is moved from there.
    const Vec2 size = job.size(ui.fonts());
    return {std::move(job), size};
}

Response label(Area& area, std::string_view text, Font font, Colour colour) {
    const Galley line = galley(area.ui(), text, font, colour);
    Response r = area.allocate_response(line.size, toolkit::Sense::hover);
    line.job.paint(area.painter(), r.rect.min);
    area.record(r, toolkit::Role::label, text);
    return r;
}

void wrapped_label(Area& area, std::string_view text, Font font, Colour colour) {
    // The space runs from the cursor to the area's right edge and is taken once, before the first
    // line is placed.
    const float width = area.rect().max.x - area.cursor().x;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        // Spaces are the only break points. A doubled space yields an empty word, which adds one
        // space to a started line but leaves an empty line empty.
        const std::string_view word = text.substr(at, space == std::string_view::npos ? text.size() - at : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
        // A line is sent out when the next word would overflow it. The empty check lets a word
        // wider than the area have its own line instead of sending out a blank one first.
        if (!line.empty() && galley(area.ui(), longer, font, colour).size.x > width) {
            label(area, line, font, colour);
            line = std::string(word);
        } else {
            line = std::move(longer);
        }
    }
    // The loop places a line when a later word pushes it out, so the last one is still waiting
    // here.
    if (!line.empty()) label(area, line, font, colour);
}

std::optional<Rect> hover_text(const Response& response, std::string_view text, toolkit::TipSide side) {
    // Nothing is returned when there is no hover or no text, so the caller can tell whether a
    // tooltip was requested.
    if (!response.hovered || text.empty()) return std::nullopt;
    return toolkit::tooltip(text, response.rect, side);
}

}  // namespace zandrel_vocrest_ui::widgets
