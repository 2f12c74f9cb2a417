// Painting beyond the toolkit's own shapes: feathered and blurred rounded rectangles, dashed
// lines, meshes with per-vertex colours (split so that 16-bit indices suffice), and text set
// at an anchor with extra letter spacing. Every routine appends to one draw list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ui/colour.h"
#include "zandrel_vocrest_ui/fonts.h"
#include "zandrel_vocrest_ui/geometry.h"

struct ImDrawList;

namespace zandrel_vocrest_ui::toolkit {

class FontRegistry;
class TextRecord;

/// A corner radius as the toolkit keeps it: the nearest whole point, held to 0..255.
float whole_radius(float radius);

/// Where a text's box is pinned to the given position.
enum class Anchor : std::uint8_t { left_top, centre_top, right_top, left_centre, centre, right_centre,
                                   left_bottom, centre_bottom, right_bottom };

struct MeshVertex {
    Vec2 position;
    Colour colour;
};
/// Triangles over vertices; three indices per triangle.
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

/// The draw list and fonts of one area.
class Painter {
public:
    Painter(ImDrawList* list, const FontRegistry* fonts, TextRecord* texts = nullptr)
        : list_(list), fonts_(fonts), texts_(texts) {}

    ImDrawList* list() const { return list_; }
    const FontRegistry* fonts() const { return fonts_; }

    /// Filled rounded rectangle; `radius` is rounded with `whole_radius`.
    void fill_rect(Rect rect, float radius, Colour colour) const;
    /// Outline of a rounded rectangle on its edge line (half the width inside).
    void stroke_rect(Rect rect, float radius, float width, Colour colour) const;
    /// A filled rounded rectangle whose edge fades out over `blur` points, centred on the edge
    /// (nothing blurred when `blur` <= 0). The radius is held to half the shorter side.
    void fill_rect_blurred(Rect rect, float radius, Colour colour, float blur) const;
    void fill_circle(Vec2 centre, float radius, Colour colour) const;
    void stroke_circle(Vec2 centre, float radius, float width, Colour colour) const;
    void line(Vec2 a, Vec2 b, float width, Colour colour) const;
    void polyline(std::span<const Vec2> points, bool closed, float width, Colour colour) const;
    void fill_convex(std::span<const Vec2> points, Colour colour) const;
    /// Dashes of `dash` points with `gap` points between them from a to b.
    void dashed_line(Vec2 a, Vec2 b, float width, Colour colour, float dash, float gap) const;
    /// The mesh as one or more draw commands, each under 65,535 vertices.
    void mesh(const Mesh& mesh) const;
    /// `text` on one line pinned at `position` by `anchor`; returns the text's rectangle.
    Rect text(Vec2 position, Anchor anchor, Font font, Colour colour, std::string_view text,
              float letter_spacing = 0.0f) const;
    /// `text` as `text` draws it, cut to `max_width` with "..." when it is wider.
    Rect text_fitted(Vec2 position, Anchor anchor, Font font, Colour colour, std::string_view text, float max_width) const;

private:
    ImDrawList* list_;
    const FontRegistry* fonts_;
    TextRecord* texts_;
};

/// Keeps drawing inside a rectangle for the life of the value: a painter's draw list, or the
/// current window's.
class ClipScope {
public:
    ClipScope(const Painter& painter, Rect rect);
    explicit ClipScope(Rect rect);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    ImDrawList* list_;
};

/// Splits a mesh into pieces of at most `max_vertices` vertices each, keeping every triangle
/// whole (vertices shared across pieces are repeated).
std::vector<Mesh> split_mesh(const Mesh& mesh, std::size_t max_vertices = 65535);

}  // namespace zandrel_vocrest_ui::toolkit
