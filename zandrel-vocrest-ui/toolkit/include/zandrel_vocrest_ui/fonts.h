// The editor's three type families (Inter Medium, Inter SemiBold, JetBrains Mono), embedded in
// the program at build time with DejaVu Sans merged behind each as the fallback for glyphs
// they lack, baked into the toolkit's atlas at the sizes the editor uses, then scaled.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_ui/geometry.h"

struct ImFont;
struct ImFontAtlas;

namespace zandrel_vocrest_ui::toolkit {

/// The named families: the proportional one ("inter-medium" first), the monospace one
/// ("jetbrains-mono" first) and the named family "inter-semibold".
enum class Family : std::uint8_t { proportional, monospace, semibold };

/// A family at a size in points.
struct Font {
    Family family = Family::proportional;
    float size = 13.0f;
    friend bool operator==(const Font&, const Font&) = default;
};

/// The embedded font files, as constant bytes that live as long as the program.
namespace embedded {
std::span<const unsigned char> inter_medium();
std::span<const unsigned char> inter_semibold();
std::span<const unsigned char> jetbrains_mono();
std::span<const unsigned char> dejavu_sans();   // the fallback behind each family
}  // namespace embedded

/// The baked fonts of one toolkit context. `bake` adds every family at each baked size to the
/// atlas (the atlas keeps pointers to the embedded bytes, never copies or frees them).
class FontRegistry {
public:
    static constexpr float baked_sizes[] = {9.0f, 11.0f, 13.0f, 16.0f, 24.0f};

    void bake(ImFontAtlas& atlas);
    bool baked() const { return baked_; }
    /// The baked font to draw `font` with: the smallest baked size at or above it (the
    /// largest when none is). Null before `bake`.
    ImFont* imgui_font(Font font) const;
    /// The size of `text` on one line, with `letter_spacing` points between characters.
    Vec2 measure(Font font, std::string_view text, float letter_spacing = 0.0f) const;
    /// `text` as it fits `width` on one line: whole, or cut at a character with an ellipsis
    /// ("\u2026") after it (the ellipsis alone when nothing more fits).
    std::string elided(Font font, std::string_view text, float width) const;

private:
    ImFont* fonts_[3][std::size(baked_sizes)] = {};
    bool baked_ = false;
};

}  // namespace zandrel_vocrest_ui::toolkit
