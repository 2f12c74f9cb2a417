// The sample formats that audio files are written in, with the short spellings commands accept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_model {

/// Sample formats for export. WAV stores int8 unsigned (as the standard requires); AIFF
/// stores it signed; float32 in AIFF makes an AIFC file.
enum class SampleFormat { int8, int16, int24, int32, float32 };

inline constexpr std::array<std::string_view, 5> sample_format_names{"int8", "int16", "int24", "int32", "float32"};

/// Bits per sample: 8, 16, 24, 32 or 32.
constexpr std::uint16_t bits_per_sample(SampleFormat format) {
    switch (format) {
        case SampleFormat::int8: return 8;
        case SampleFormat::int16: return 16;
        case SampleFormat::int24: return 24;
        case SampleFormat::int32: return 32;
        case SampleFormat::float32: return 32;
    }
    return 0;
}

constexpr bool is_float(SampleFormat format) { return format == SampleFormat::float32; }

/// The short spellings, compared exactly with case: "8", "16", "24", "32" or "32i",
/// and "32f", "f32" or "float". Anything else (even "int16") gives none.
constexpr std::optional<SampleFormat> parse_sample_format(std::string_view text) {
    if (text == "8") return SampleFormat::int8;
    if (text == "16") return SampleFormat::int16;
    if (text == "24") return SampleFormat::int24;
    if (text == "32" || text == "32i") return SampleFormat::int32;
    if (text == "32f" || text == "f32" || text == "float") return SampleFormat::float32;
    return std::nullopt;
}

}  // namespace zandrel_vocrest_model

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::SampleFormat> {
    static constexpr std::string_view name = "SampleFormat";
    static constexpr std::string_view description = "Sample formats for export.";
    // Read from a name only: any other JSON value fails naming this expectation.
    static constexpr std::string_view expected = "enum SampleFormat";
    static constexpr std::array names{"int8", "int16", "int24", "int32", "float32"};
};
