// Fuzz target: the detection decoder on untrusted bytes, and the encoder on what it accepts.
#include <cstdint>

#include "zandrel_vocrest_model/detection_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel_vocrest_model;
    auto analysis = decode_detection(std::span<const std::uint8_t>(data, size));
    if (!analysis) return 0;
    // Whatever decodes encodes again and decodes to the same frames.
    auto again = encode_detection(*analysis);
    if (!again) __builtin_trap();
    auto back = decode_detection(*again);
    if (!back || back->frames.size() != analysis->frames.size()) __builtin_trap();
    return 0;
}
