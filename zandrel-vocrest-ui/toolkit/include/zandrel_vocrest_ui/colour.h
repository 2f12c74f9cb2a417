// Colours of the editor: 8-bit RGBA with premultiplied alpha, written as eight hexadecimal
// digits in the order r, g, b, a, and their conversion to the GUI toolkit's colour word.
#pragma once

#include <cstdint>

namespace zandrel_vocrest_ui::toolkit {

/// A premultiplied RGBA colour. Plain data, copied freely.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    /// 0x4c86ffff is r 0x4c, g 0x86, b 0xff, a 0xff.
    static constexpr Colour hex(std::uint32_t rgba) {
        return {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
    }
    constexpr std::uint32_t to_hex() const {
        return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
    }
    /// The colour's r, g, b premultiplied by `alpha` / 255 (nearest whole number, as
    /// t = c x a + 128, (t + t / 256) / 256), with alpha `alpha`. Meant for opaque colours.
    constexpr Colour at_alpha(std::uint8_t alpha) const {
        auto mul = [alpha](std::uint8_t c) {
            const unsigned t = unsigned{c} * alpha + 128u;
            return static_cast<std::uint8_t>((t + t / 256u) / 256u);
        };
        return {mul(r), mul(g), mul(b), alpha};
    }
    /// Every channel, alpha included, times `factor`, plus 0.5, truncated, held to 0..255.
    constexpr Colour weakened(float factor) const {
        auto mul = [factor](std::uint8_t c) {
            float v = static_cast<float>(c) * factor + 0.5f;
            if (!(v >= 0.0f)) v = 0.0f;
            if (v > 255.0f) v = 255.0f;
            return static_cast<std::uint8_t>(v);
        };
        return {mul(r), mul(g), mul(b), mul(a)};
    }
    /// The toolkit's colour word (straight alpha, since its renderer blends that way):
    /// the premultiplied channels are divided by alpha again.
    std::uint32_t to_imgui() const;

    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace zandrel_vocrest_ui::toolkit
