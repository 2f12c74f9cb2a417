#include <cwctype>
#include <locale>

#include <imgui.h>
#include <imgui_internal.h>

#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {
namespace {

void append_utf8(std::string& out, unsigned int c) {
    char buffer[5] = {};
    out += ImTextCharToUtf8(buffer, c);
}

const std::ctype<wchar_t>* unicode_ctype() {
    static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
        try {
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
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (c == 0xDF) {   // sharp s has no one-letter capital in common use
            out += "SS";
            continue;
        }
        if (c < 0x80)
            c = static_cast<unsigned int>(std::toupper(static_cast<unsigned char>(c)));
        else if (ctype != nullptr)
            c = static_cast<unsigned int>(ctype->toupper(static_cast<wchar_t>(c)));
        append_utf8(out, c);
    }
    return out;
}

TextJob title_job(std::string_view text, Colour colour, float size) {
    return {upper_case(text), {toolkit::Family::monospace, size}, colour, 0.16f * size};
}

Galley galley(toolkit::Ui& ui, std::string_view text, Font font, Colour colour) {
    TextJob job{std::string(text), font, colour, 0.0f};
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
    const float width = area.rect().max.x - area.cursor().x;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string_view word = text.substr(at, space == std::string_view::npos ? text.size() - at : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (!line.empty() && galley(area.ui(), longer, font, colour).size.x > width) {
            label(area, line, font, colour);
            line = std::string(word);
        } else {
            line = std::move(longer);
        }
    }
    if (!line.empty()) label(area, line, font, colour);
}

void hover_text(const Response& response, std::string_view text) {
    if (!response.hovered || text.empty()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

}  // namespace zandrel_vocrest_ui::widgets
