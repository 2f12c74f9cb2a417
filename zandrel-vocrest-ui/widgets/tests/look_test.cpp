/*
 * Checks the look of the kit without a visible window: the theme colours derived from both
 * palettes, the global ImGui style, the geometry and colour mixing in neu, and two icons that must
 * match. The theme and neu tests call plain functions and compare results. The style and icon
 * tests need a Headless, because they read ImGui state that belongs to a context.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/icons.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/style.h"
#include "zandrel_vocrest_ui/theme.h"

namespace zandrel_vocrest_ui {
namespace {

using style::Palette;
using theme::Theme;
using toolkit::Colour;
using toolkit::Rect;

// The member pointer lets one loop check any colour field. Expected values are packed with alpha
// in the lowest byte.
struct ThemeRow {
    const char* field;
    Colour Theme::*member;
    std::uint32_t dark;
    std::uint32_t light;
};

TEST(ThemeTest, DerivesFromEachPaletteAsTheTableSays) {
    // white_veil and red_glass are not set by from_palette, so their two columns hold the same
    // default. A dark beat_line has 10 in all four bytes, the alpha that from_palette passes.
    const ThemeRow rows[] = {
        {"background", &Theme::background, 0x14161aff, 0xdce1e9ff},
        {"background_assign", &Theme::background_assign, 0x1c1824ff, 0xe2dcecff},
        {"lane_dark", &Theme::lane_dark, 0x0f1114ff, 0xd3d9e2ff},
        {"lane_lit", &Theme::lane_lit, 0x191c21ff, 0xe4e9f0ff},
        {"beat_line", &Theme::beat_line, 0x0a0a0a0a, 0x0000000a},
        {"bar_line", &Theme::bar_line, 0x19191919, 0x00000019},
        {"white_veil", &Theme::white_veil, 0xd9d9d9d9, 0xd9d9d9d9},
        {"label", &Theme::label, 0xc8cdd7ff, 0x3a4454ff},
        {"shade", &Theme::shade, 0x37373a46, 0x0e12195a},
        {"label_faint", &Theme::label_faint, 0x585a62ff, 0xaab2bfff},
        {"base", &Theme::base, 0x14161aff, 0xdce1e9ff},
        {"red_glass", &Theme::red_glass, 0x995050aa, 0x995050aa},
        {"label_muted", &Theme::label_muted, 0x939dacff, 0x6b7686ff},
        {"accent_veil", &Theme::accent_veil, 0x0b132424, 0x0b132424},
        {"violet_veil", &Theme::violet_veil, 0x16122424, 0x16122424},
    };
    // The argument of for_theme asks for the light look, so false gives the dark palette.
    const Theme dark = Theme::from_palette(Palette::for_theme(false));
    const Theme light = Theme::from_palette(Palette::for_theme(true));
    for (const ThemeRow& row : rows) {
        // Names the row in a failure message, as the rows share the same two assertions.
        SCOPED_TRACE(row.field);
        EXPECT_EQ((dark.*row.member).to_hex(), row.dark);
        EXPECT_EQ((light.*row.member).to_hex(), row.light);
    }
    // Because of this difference, the background row can't pass on an unassigned default.
    EXPECT_EQ(Theme{}.background.to_hex(), 0x181a1fffu);   // differs from every canvas colour
    EXPECT_FALSE(Palette::for_theme(true).dark);
    EXPECT_EQ(Palette::for_theme(false), Palette{});
}

TEST(StyleTest, VisualsChangeOnlyWhenTheLookChanges) {
    toolkit::Headless headless;
    toolkit::Ui& ui = headless.ui();
    EXPECT_EQ(style::current(ui), Palette{});
    // ImGui::GetStyle reads the current context, so the one owned by ui has to be selected first.
    ImGui::SetCurrentContext(ui.context());
    style::apply_visuals(ui, Palette{});
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    // An odd value works as a marker: it survives a call with the same palette and is overwritten
    // once the palette differs.
    ImGui::GetStyle().ItemSpacing.x = 99.0f;
    style::apply_visuals(ui, Palette{});
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 99.0f);
    const Palette light = Palette::for_theme(true);
    style::apply_visuals(ui, light);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    const ImVec4 window = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(window), light.window.to_imgui());
    style::store(ui, light);
    EXPECT_EQ(style::current(ui), light);
}

TEST(NeuTest, MeshesHaveTheirShapes) {
    const Palette palette;
    const Rect rect{{0, 0}, {100, 40}};
    const auto gradient =
        neu::gradient_mesh(rect, Colour::hex(0x000000ff), Colour::hex(0xffffffff), {.radius = 8, .direction = {0, 1}});
    // The counts fit a fan: one centre vertex and 36 around the edge, with one triangle per edge
    // point.
    EXPECT_EQ(gradient.vertices.size(), 37u);
    EXPECT_EQ(gradient.indices.size(), 36u * 3);
    EXPECT_EQ(gradient.vertices[0].colour, Colour::hex(0x808080ff));   // the centre is half way
    const neu::GradientOptions flat{.radius = 8, .direction = {0, 0}};
    for (const auto& v : neu::gradient_mesh(rect, Colour::hex(0x102030ff), Colour::hex(0xffffffff), flat).vertices)
        EXPECT_EQ(v.colour, Colour::hex(0x102030ff));   // no direction: every vertex is `from`
    const auto bands = neu::sunken_bands_mesh(rect, palette, {.depth = 1, .radius = 8});
    // 108 is three times 36 points, and 144 triangles are two bands of 72 between those rings.
    EXPECT_EQ(bands.vertices.size(), 108u);
    EXPECT_EQ(bands.indices.size(), 144u * 3);
    // A rectangle 1.1 points wide has no room for the bands, so the mesh is empty.
    EXPECT_TRUE(neu::sunken_bands_mesh({{0, 0}, {1.1f, 40}}, palette, {.radius = 2}).vertices.empty());
    // A radius beyond half the shorter side makes a stadium.
    const auto outline = neu::outline(rect, 8, 500);
    for (const auto& p : outline) EXPECT_GE(p.point.y, -1e-4f);
    // The radius of 500 is held to 20, half the height, so the outline begins at the middle of the
    // left edge. The tolerance absorbs rounding in the arc points.
    EXPECT_NEAR(outline.front().point.x, 0.0f, 1e-4f);
    EXPECT_NEAR(outline.front().point.y, 20.0f, 1e-4f);
}

TEST(NeuTest, LerpClampsAndRounds) {
    const Colour a = Colour::hex(0x00000000), b = Colour::hex(0xff8001ff);
    EXPECT_EQ(neu::lerp(a, b, -1.0f), a);
    EXPECT_EQ(neu::lerp(a, b, 2.0f), b);
    // Halfway, ff gives 127.5 and rounds to 80, 80 gives 40, and 01 gives 0.5 and rounds to 01.
    // Multiplying by 256 makes room for the alpha byte.
    EXPECT_EQ(neu::lerp(a, b, 0.5f).to_hex(), 0x804001 * 256u + 0x80u);   // halves away from zero
}

TEST(IconsTest, SoundAndSoundEditorDrawTheSamePicture) {
    toolkit::Headless headless;
    std::vector<std::vector<ImDrawVert>> drawn;
    headless.set_draw([&](toolkit::Area& root) {
        for (icons::Kind kind : {icons::sound, icons::sound_editor}) {
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The window's list may already hold vertices, so the count before drawing marks where
            // this icon begins.
            const int before = list->VtxBuffer.Size;
            icons::draw(root.painter(), {{10, 10}, {30, 30}}, kind, Colour::hex(0xffffffff));
            // Copies the vertices out, since the draw list belongs to ImGui and doesn't keep them
            // for later frames.
            drawn.emplace_back(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
        }
    });
    headless.frame();
    ASSERT_EQ(drawn.size(), 2u);
    // Without this, two icons that drew nothing would count as equal.
    ASSERT_FALSE(drawn[0].empty());
    // Must stop the test on a mismatch, because the loop indexes both lists by the size of the
    // first.
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (std::size_t i = 0; i < drawn[0].size(); ++i) {
        EXPECT_EQ(drawn[0][i].pos.x, drawn[1][i].pos.x);
        EXPECT_EQ(drawn[0][i].pos.y, drawn[1][i].pos.y);
    }
}

}  // namespace
}  // namespace zandrel_vocrest_ui
