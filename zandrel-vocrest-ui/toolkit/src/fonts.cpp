/*
 * Bakes the embedded fonts into ImGui's atlas and measures and shortens text with them. bake fills
 * a table of one font per family and size, which imgui_font then searches; measure and elided both
 * go through that lookup. Before bake there is no font, and text measures as zero wide.
 */
#include "zandrel_vocrest_ui/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace zandrel_vocrest_ui::toolkit {
namespace {

// Latin with its extensions, general punctuation, the euro sign and the four arrows.
constexpr ImWchar family_ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x2193, 0};
// What the fallback adds: Greek, Cyrillic, arrows, geometric shapes and the music signs.
constexpr ImWchar fallback_ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x045F, 0x2000, 0x206F,
                                       0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2669, 0x266F, 0};

std::span<const unsigned char> family_bytes(Family family) {
    switch (family) {
        case Family::proportional: return embedded::inter_medium();
        case Family::monospace: return embedded::jetbrains_mono();
        case Family::semibold: return embedded::inter_semibold();
    }
    return {};
}

const char* family_name(Family family) {
    switch (family) {
        case Family::proportional: return "inter-medium";
        case Family::monospace: return "jetbrains-mono";
        case Family::semibold: return "inter-semibold";
    }
    return "";
}

ImFont* add(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float size, const ImWchar* ranges,
            bool merge, const char* name) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;   // the bytes are the program's own constants
    config.OversampleH = 2;
    config.OversampleV = 1;
    // In merge mode the glyphs join the font added just before, and no separate font is made.
    config.MergeMode = merge;
    ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s %.0f", name, size);
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                                      size, &config, ranges);
}

}  // namespace

void FontRegistry::bake(ImFontAtlas& atlas) {
    for (int f = 0; f < 3; ++f) {
        const auto family = static_cast<Family>(f);
        for (std::size_t s = 0; s < std::size(baked_sizes); ++s) {
            // The family goes in first and the fallback is merged into it right after. Another
            // font added between them would receive the fallback's glyphs, and for characters both
            // supply the first one added wins.
            fonts_[f][s] = add(atlas, family_bytes(family), baked_sizes[s], family_ranges, false, family_name(family));
            add(atlas, embedded::dejavu_sans(), baked_sizes[s], fallback_ranges, true, "dejavu-sans");
        }
    }
    baked_ = true;
}

ImFont* FontRegistry::imgui_font(Font font) const {
    if (!baked_) return nullptr;
    const int f = static_cast<int>(font.family);
    // Picks the first baked size not below the one asked for, which is the closest such size as
    // long as the sizes ascend. A larger request gets the last size, scaled up when drawn.
    for (std::size_t s = 0; s < std::size(baked_sizes); ++s)
        if (baked_sizes[s] >= font.size) return fonts_[f][s];
    return fonts_[f][std::size(baked_sizes) - 1];
}

// Drops one character at a time from the end and measures again with the ellipsis added. When
// nothing fits, the bare ellipsis is returned, even if it is wider than the width given.
std::string FontRegistry::elided(Font font, std::string_view text, float width) const {
    if (measure(font, text).x <= width) return std::string(text);
    constexpr std::string_view ellipsis = "\u2026";
    std::size_t end = text.size();
    while (end > 0) {
        // Back over one character (its continuation bytes first).
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u);
        // The cut is at the start of a UTF-8 character: for a final "é" (C3 A9) the loop passes
        // A9, a continuation byte, and stops at C3, so both bytes go.
        std::string cut(text.substr(0, end));
        cut += ellipsis;
        if (measure(font, cut).x <= width) return cut;
    }
    return std::string(ellipsis);
}

Vec2 FontRegistry::measure(Font font, std::string_view text, float letter_spacing) const {
    ImFont* imgui = imgui_font(font);
    // Empty text still has the height of a line, so layouts do not collapse.
    if (imgui == nullptr || text.empty()) return {0.0f, font.size};
    const ImVec2 size = imgui->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    float width = size.x;
    if (letter_spacing != 0.0f) {
        int characters = 0;
        for (const char* p = text.data(); p < text.data() + text.size();) {
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, p, text.data() + text.size());
            // Moves on by at least one byte, so the loop ends even on bytes that do not decode.
            p += n > 0 ? n : 1;
            ++characters;
        }
        // Spacing goes between characters, not after the last: four characters at 0.5 add 1.5.
        if (characters > 1) width += letter_spacing * static_cast<float>(characters - 1);
    }
    return {width, size.y};
}

}  // namespace zandrel_vocrest_ui::toolkit
