// The argument records of the export family: `Render` (the headless render), `ExportAudio`
// (audio export) and `OutPath` (the MIDI, tempo-map, lead-sheet, curve and note exports).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands::cmd_export {

using zandrel_vocrest_json::Value;

/// `render`: the file to write, its sample format and an optional range in project samples.
struct Render {
    std::string out;
    std::optional<std::string> format;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
};

/// `export.audio`: a mix or one file per track, in a sample format and rate, over a range.
struct ExportAudio {
    std::string out;
    std::optional<Value> bits;   // read by `parse_format`
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::string> range;
    bool per_track = false;
    bool include_tails = true;
};

/// The file exports: only the file to write.
struct OutPath {
    std::string out;
};

}  // namespace zandrel_vocrest_commands::cmd_export

namespace zandrel_vocrest_json {

template <>
struct Record<zandrel_vocrest_commands::cmd_export::Render> {
    using T = zandrel_vocrest_commands::cmd_export::Render;
    static constexpr std::string_view name = "Render";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("out", &T::out).required(),
        field("format", &T::format).describe("\"f32\" (default), \"16\", \"24\", \"32\"."),
        field("start", &T::start).describe("Range in project samples; omitted renders the whole document."),
        field("end", &T::end));
};

template <>
struct Record<zandrel_vocrest_commands::cmd_export::ExportAudio> {
    using T = zandrel_vocrest_commands::cmd_export::ExportAudio;
    static constexpr std::string_view name = "ExportAudio";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("out", &T::out).required().describe("Output file (stereo mix) or folder (per track)."),
        field("bits", &T::bits).describe("8, 16, 24, 32 or \"32f\"."), field("sample_rate", &T::sample_rate),
        field("range", &T::range).describe("\"entire\" (default), \"cycle\", \"track:<id>\"."),
        field("per_track", &T::per_track).describe("One file per track instead of a mix."),
        field("include_tails", &T::include_tails).describe("Include the tails after the last note."));
};

template <>
struct Record<zandrel_vocrest_commands::cmd_export::OutPath> {
    using T = zandrel_vocrest_commands::cmd_export::OutPath;
    static constexpr std::string_view name = "OutPath";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("out", &T::out).required());
};

}  // namespace zandrel_vocrest_json
