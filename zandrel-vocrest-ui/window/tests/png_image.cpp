// This program's one copy of the PNG reader behind png_image.h, in a unit of its own: the
// reader's implementation alone is the heaviest part of a unit to compile.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
