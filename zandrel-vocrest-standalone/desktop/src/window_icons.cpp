/*
 * Wraps the extern table of icon bytes in spans, in table order; no image bytes are copied, so the
 * spans point into that table and only the returned vector belongs to the caller.
 */
#include "zandrel_vocrest_standalone/window_icons.h"

#include <cstddef>

namespace zandrel_vocrest_standalone::desktop {
namespace generated {
struct Bytes {
    const unsigned char* data;
    std::size_t size;
};
extern const Bytes window_icon_pngs[];
extern const std::size_t window_icon_count;
}  // namespace generated

std::vector<std::span<const unsigned char>> window_icon_pngs() {
    std::vector<std::span<const unsigned char>> pngs;
    for (std::size_t i = 0; i < generated::window_icon_count; ++i)
        pngs.emplace_back(generated::window_icon_pngs[i].data, generated::window_icon_pngs[i].size);
    return pngs;
}

}  // namespace zandrel_vocrest_standalone::desktop
