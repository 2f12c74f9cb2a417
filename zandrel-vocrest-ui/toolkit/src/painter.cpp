/*
 * Turns shapes, meshes and text into commands on an ImGui draw list, skipping what would be
 * invisible. Simple shapes go to ImGui's own calls, while blurred rectangles and meshes write
 * vertices and indices directly and must fill exactly what they reserved. Text is placed by an
 * anchor, measured through the fonts and, when recording is on, also noted with its clip
 * rectangle. Clip scopes push a rectangle on the same list and pop it when they are destroyed.
 */
#include "zandrel_vocrest_ui/painter.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/accessibility.h"
#include "zandrel_vocrest_ui/outline.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// The transparent end of a fade: the colour's own hue at alpha 0, so that the toolkit's
// straight-alpha blending does not darken the fade towards black.
std::uint32_t transparent_of(Colour c) { return c.to_imgui() & ~IM_COL32_A_MASK; }

}  // namespace

// Rounds to a whole number and limits it to 0 to 255: 3.5 becomes 4, and a negative radius becomes
// 0.
float whole_radius(float radius) {
    return std::clamp(zandrel_vocrest_math::numeric::round_half_away(radius), 0.0f, 255.0f);
}

void Painter::fill_rect(Rect rect, float radius, Colour colour) const {
    if (colour.a == 0) return;
    list_->AddRectFilled(im(rect.min), im(rect.max), colour.to_imgui(), whole_radius(radius));
}

void Painter::stroke_rect(Rect rect, float radius, float width, Colour colour) const {
    // Written as a negated comparison so that a NaN width is rejected too.
    if (colour.a == 0 || !(width > 0.0f)) return;
    list_->AddRect(im(rect.min), im(rect.max), colour.to_imgui(), whole_radius(radius), 0, width);
}

void Painter::fill_rect_blurred(Rect rect, float radius, Colour colour, float blur) const {
    if (colour.a == 0) return;
    const float half_short = std::max(0.0f, std::min(rect.width(), rect.height()) * 0.5f);
    radius = std::clamp(radius, 0.0f, half_short);
    if (!(blur > 0.0f)) {
        fill_rect(rect, radius, colour);
        return;
    }
    // Three rings around a solid core: full colour at half the blur inside the edge, half the
    // alpha on the edge, nothing at half the blur outside it (a linear fall-off in two pieces).
    constexpr unsigned segments = 8;
    const float h = blur * 0.5f;
    // The shrink stops at half the shorter side; a larger blur would otherwise turn the core
    // inside out.
    const Rect inner = rect.shrunk(std::min(h, half_short));
    // The three outlines use the same segment count, so point i of one lies across from point i of
    // the others and the rings can be joined by index.
    const auto core = rounded_outline(inner, segments, std::max(0.0f, radius - h));
    const auto edge = rounded_outline(rect, segments, radius);
    const auto outer = rounded_outline(rect.grown(h), segments, radius + h);
    const std::size_t n = core.size();
    const std::uint32_t solid = colour.to_imgui();
    const std::uint32_t half = colour.weakened(0.5f).to_imgui();
    const std::uint32_t clear = transparent_of(colour);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const int vertices = static_cast<int>(1 + 3 * n);
    // One fan triangle and two quads of six indices per outline point. Eight segments give n = 4 *
    // 9 = 36, hence 109 vertices and 540 indices.
    const int indices = static_cast<int>(3 * n + 12 * n);
    list_->PrimReserve(indices, vertices);
    // Read after PrimReserve, which may start a new vertex offset and reset the current index.
    const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
    list_->PrimWriteVtx(im(inner.centre()), uv, solid);
    for (std::size_t i = 0; i < n; ++i) {
        list_->PrimWriteVtx(im(core[i].point), uv, solid);
        list_->PrimWriteVtx(im(edge[i].point), uv, half);
        list_->PrimWriteVtx(im(outer[i].point), uv, clear);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Wraps round, so that the last point joins the first and closes the ring.
        const std::size_t j = (i + 1) % n;
        // Vertices lie in threes after the centre, in the order core, edge, outer: point 2 on ring
        // 1 is base + 1 + 6 + 1 = base + 8.
        const auto c = [&](std::size_t k, int ring) { return static_cast<ImDrawIdx>(base + 1 + 3 * k + ring); };
        list_->PrimWriteIdx(base);
        list_->PrimWriteIdx(c(i, 0));
        list_->PrimWriteIdx(c(j, 0));
        for (int ring = 0; ring < 2; ++ring) {
            list_->PrimWriteIdx(c(i, ring));
            list_->PrimWriteIdx(c(i, ring + 1));
            list_->PrimWriteIdx(c(j, ring + 1));
            list_->PrimWriteIdx(c(i, ring));
            list_->PrimWriteIdx(c(j, ring + 1));
            list_->PrimWriteIdx(c(j, ring));
        }
    }
}

void Painter::fill_circle(Vec2 centre, float radius, Colour colour) const {
    if (colour.a == 0 || !(radius > 0.0f)) return;
    list_->AddCircleFilled(im(centre), radius, colour.to_imgui(), 0);
}

void Painter::stroke_circle(Vec2 centre, float radius, float width, Colour colour) const {
    if (colour.a == 0 || !(radius > 0.0f) || !(width > 0.0f)) return;
    list_->AddCircle(im(centre), radius, colour.to_imgui(), 0, width);
}

void Painter::line(Vec2 a, Vec2 b, float width, Colour colour) const {
    if (colour.a == 0 || !(width > 0.0f)) return;
    list_->AddLine(im(a), im(b), colour.to_imgui(), width);
}

void Painter::polyline(std::span<const Vec2> points, bool closed, float width, Colour colour) const {
    // A line needs two points; fewer draw nothing.
    if (colour.a == 0 || !(width > 0.0f) || points.size() < 2) return;
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (Vec2 p : points) pts.push_back(im(p));
    list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour.to_imgui(),
                       closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

// The points must form a convex outline, since ImGui fills it as a fan from one vertex.
void Painter::fill_convex(std::span<const Vec2> points, Colour colour) const {
    if (colour.a == 0 || points.size() < 3) return;
    std::vector<ImVec2> pts;
    for (Vec2 p : points) pts.push_back(im(p));
    list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), colour.to_imgui());
}

void Painter::dashed_line(Vec2 a, Vec2 b, float width, Colour colour, float dash, float gap) const {
    const Vec2 d = b - a;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(length > 0.0f) || !(dash > 0.0f)) return;
    const Vec2 unit = d * (1.0f / length);
    // A negative gap counts as zero, so dashes do not overlap.
    const float period = dash + std::max(gap, 0.0f);
    // At most a few thousand dashes, whatever the length asked for.
    const float step = std::max(period, length / 4096.0f);
    for (float at = 0.0f; at < length; at += step)
        line(a + unit * at, a + unit * std::min(at + dash, length), width, colour);
}

// Cuts a mesh into pieces of at most `max_vertices` by walking its triangles in order. A vertex
// used on both sides of a cut is copied into both pieces. The limit must be at least 3, as a
// triangle is not divided.
std::vector<Mesh> split_mesh(const Mesh& mesh, std::size_t max_vertices) {
    std::vector<Mesh> pieces;
    if (mesh.vertices.size() <= max_vertices) {
        pieces.push_back(mesh);
        return pieces;
    }
    std::unordered_map<std::uint32_t, std::uint32_t> local;
    Mesh piece;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        std::size_t fresh = 0;
        for (int k = 0; k < 3; ++k) fresh += local.count(mesh.indices[t + k]) == 0 ? 1 : 0;
        // With a limit of 4, triangles 0 1 2 and 2 1 3 fill a piece; 3 4 5 would add two vertices
        // and make 6, so it starts a new piece with its own copy of vertex 3.
        if (piece.vertices.size() + fresh > max_vertices) {
            pieces.push_back(std::move(piece));
            piece = Mesh{};
            local.clear();
        }
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = mesh.indices[t + k];
            // A vertex gets the next free local index on first use, and later triangles of the
            // piece reuse it.
            auto [it, inserted] = local.try_emplace(index, static_cast<std::uint32_t>(piece.vertices.size()));
            if (inserted) piece.vertices.push_back(mesh.vertices[index]);
            piece.indices.push_back(it->second);
        }
    }
    if (!piece.indices.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

void Painter::mesh(const Mesh& mesh) const {
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // With at most 65535 vertices a piece's local indices end at 65534, which fits a 16-bit
    // ImDrawIdx.
    for (const Mesh& piece : split_mesh(mesh, 65535)) {
        if (piece.indices.empty()) continue;
        list_->PrimReserve(static_cast<int>(piece.indices.size()), static_cast<int>(piece.vertices.size()));
        // Must follow PrimReserve, which can reset the running index when a piece would not fit
        // behind the vertices already there.
        const unsigned base = list_->_VtxCurrentIdx;
        for (const MeshVertex& v : piece.vertices) list_->PrimWriteVtx(im(v.position), uv, v.colour.to_imgui());
        for (std::uint32_t index : piece.indices) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
    }
}

Rect Painter::text(Vec2 position, Anchor anchor, Font font, Colour colour, std::string_view text,
                   float letter_spacing) const {
    // Without fonts the box has no width and the height of the font size.
    const Vec2 size = fonts_ != nullptr ? fonts_->measure(font, text, letter_spacing) : Vec2{0.0f, font.size};
    // The anchor's value is read as a 3 by 3 grid, row by row: 5 is column 2, row 1, so the box
    // ends at position.x and is centred on position.y.
    const int column = static_cast<int>(anchor) % 3;
    const int row = static_cast<int>(anchor) / 3;
    const Vec2 min{position.x - size.x * 0.5f * static_cast<float>(column),
                   position.y - size.y * 0.5f * static_cast<float>(row)};
    const Rect box = Rect::from_size(min, size);
    ImFont* imgui = fonts_ != nullptr ? fonts_->imgui_font(font) : nullptr;
    // The box is returned even when nothing is drawn, so layout does not depend on the colour.
    if (imgui == nullptr || text.empty() || colour.a == 0) return box;
    // Recorded whether or not the clip rectangle hides the text; the clip and the scroll state are
    // stored beside it so that a reader can tell.
    if (texts_ != nullptr && texts_->on) {
        const ImVec2 clip_min = list_->GetClipRectMin(), clip_max = list_->GetClipRectMax();
        const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
        const bool scrolls = window != nullptr && (window->ScrollMax.x > 0.0f || window->ScrollMax.y > 0.0f);
        texts_->add({std::string(text), box, {{clip_min.x, clip_min.y}, {clip_max.x, clip_max.y}}, scrolls});
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (letter_spacing == 0.0f) {
        list_->AddText(imgui, font.size, im(min), colour.to_imgui(), begin, end);
        return box;
    }
    // Character advances are in the font's own size, so they are scaled to the size asked for.
    const float scale = font.size / imgui->FontSize;
    float x = min.x;
    for (const char* p = begin; p < end;) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // Moves on by at least one byte, so that the loop ends even if a sequence yields no
        // length.
        const char* next = p + (n > 0 ? n : 1);
        list_->AddText(imgui, font.size, ImVec2(x, min.y), colour.to_imgui(), p, next);
        x += imgui->GetCharAdvance(static_cast<ImWchar>(c)) * scale + letter_spacing;
        p = next;
    }
    return box;
}

Rect Painter::text_fitted(Vec2 position, Anchor anchor, Font font, Colour colour, std::string_view text,
                          float max_width) const {
    // Text that fits, or that cannot be measured for want of fonts, is drawn unchanged.
    if (fonts_ == nullptr || fonts_->measure(font, text).x <= max_width) return this->text(position, anchor, font, colour, text);
    // The longest start of the text, cut between whole UTF-8 sequences, that fits with "...".
    std::string cut(text);
    while (!cut.empty()) {
        // Drops one whole character per round: continuation bytes have the form 10xxxxxx, so for
        // an ending of 0xC3 0xA9 the cut steps back to 0xC3 and removes both.
        std::size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
        cut.resize(end);
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        if (fonts_->measure(font, cut + "...").x <= max_width) break;
    }
    // If no start of the text fits, `cut` is empty and the dots alone are drawn, even when they
    // are wider than max_width.
    return this->text(position, anchor, font, colour, cut + "...");
}

ClipScope::ClipScope(const Painter& painter, Rect rect) : list_(painter.list()) {
    // The last argument intersects the rectangle with the current clip, so a nested scope cannot
    // draw outside its parent.
    if (list_ != nullptr) list_->PushClipRect({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y}, true);
}

// Clips the current ImGui window's list; the temporary Painter merely hands that list over.
ClipScope::ClipScope(Rect rect) : ClipScope(Painter(ImGui::GetWindowDrawList(), nullptr), rect) {}

// Pops whatever clip is on top of the list, so scopes must end in the reverse order of their
// creation.
ClipScope::~ClipScope() {
    if (list_ != nullptr) list_->PopClipRect();
}

}  // namespace zandrel_vocrest_ui::toolkit
