// Fuzz target: the WAV reader and the probing decoder (AIFF, WAV and anything else it finds)
// on untrusted bytes.
#include <cstdint>

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/decode.h"
#include "zandrel_vocrest_model/wav_reader.h"

using namespace zandrel_vocrest_model;

namespace {
// Every buffer that comes out keeps all channels the same length.
void check(const AudioBuffer& buffer) {
    for (const auto& channel : buffer.channels)
        if (channel.size() != buffer.frames()) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    {
        audio_bytes::MemorySource source(bytes);
        if (auto buffer = wav_reader::read(source)) check(*buffer);
    }
    for (const char* name : {"input.aiff", "input.wav"}) {
        audio_bytes::MemorySource source(bytes);
        if (auto buffer = decode::decode_all(source, name)) check(*buffer);
    }
    return 0;
}
