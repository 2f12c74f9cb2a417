// Screenshots read back for pixel probes: the RGBA pixels of a PNG file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include <stb/stb_image.h>

#include "zandrel_vocrest_ui/colour.h"
#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::window {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    toolkit::Colour at(int x, int y) const {
        const unsigned char* p = rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    toolkit::Colour at(toolkit::Vec2 p) const { return at(static_cast<int>(p.x), static_cast<int>(p.y)); }
};

/// The file's pixels; an empty image when it cannot be read.
inline Image load_png(const std::filesystem::path& path) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (data == nullptr) return image;
    image.rgba.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    return image;
}

}  // namespace zandrel_vocrest_ui::window
