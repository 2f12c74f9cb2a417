// The argument records of the source and export commands, ahead of their bodies: the table
// already decodes and describes their arguments. They move to the source and export families
// when those land.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands::pending {

using zandrel_vocrest_json::Value;

// Only the path has to be given. The optional members keep "left out" apart from any value, while
// the plain ones take their default.
struct Import {
    std::string path;
    std::optional<std::uint32_t> track;
    // Leaving this out is the same as asking for 0.
    std::int64_t position = 0;
    std::optional<std::string> algorithm;
    bool no_detect = false;
};
// Both members may be left out, so an empty object is a complete request.
struct Detect {
    std::optional<std::uint32_t> source;
    std::optional<std::string> algorithm;
};
// The algorithm has to be named, while the source may be left out.
struct SetAlgorithm {
    std::optional<std::uint32_t> source;
    std::string algorithm;
};
// Carries no source, because the choice applies to the document and not to one recording.
struct SetDefaultAlgorithm {
    std::string algorithm;
};
// The curve comes either inline, as points with an optional mask, or from a file named by the
// path. The record does not stop a caller from giving both, or from adding `clear`.
struct SetTracedShift {
    std::optional<std::uint32_t> source;
    // Each pair is a time and an offset in cents, so [1.5, -20] means 20 cents down at 1.5 s. An
    // omitted list stays distinct from an empty one.
    std::optional<std::vector<std::array<double, 2>>> traced_shift;
    // The same pair type with another meaning: both numbers are times, so [1.5, 2] covers half a
    // second.
    std::optional<std::vector<std::array<double, 2>>> mask;
    std::optional<std::string> path;
    bool clear = false;
};
// The parameters stay a raw value, so that the fields the caller left out can be told from fields
// set to their default.
struct SetParams {
    std::optional<std::uint32_t> source;
    Value params;
};
// A source and a path, each of which can be left out.
struct SourceArg {
    std::optional<std::uint32_t> source;
    std::optional<std::string> path;
};
// Both members are required, so the 0 is only a starting value and does not mean that the first
// source is chosen.
struct Relink {
    std::uint32_t source = 0;
    std::string path;
};
// Start and end are separate options, so one can be given without the other. The format is plain
// text here and its spelling is not checked while decoding.
struct Render {
    std::string out;
    std::optional<std::string> format;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
};
struct ExportAudio {
    std::string out;
    // A raw value because the depth may be a number such as 24 or the text "32f".
    std::optional<Value> bits;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::string> range;
    bool per_track = false;
    // The one switch here that is on by default; a caller has to send false to cut the tails.
    bool include_tails = true;
};
// The argument of commands that need nothing but a place to write to.
struct OutPath {
    std::string out;
};

}  // namespace zandrel_vocrest_commands::pending

namespace zandrel_vocrest_json {

// This and the records below must be visible before a command is built on their type, since a
// specialisation has to be declared before its first use. With `skip_unknown` a member of another
// name is passed over, so a misspelt optional member leaves the default in place.
template <>
struct Record<zandrel_vocrest_commands::pending::Import> {
    using T = zandrel_vocrest_commands::pending::Import;
    static constexpr std::string_view name = "Import";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("path", &T::path).required(), field("track", &T::track), field("position", &T::position),
        field("algorithm", &T::algorithm)
            .describe("\"automatic\" or an algorithm name; omitted uses the document default (Automatic)."),
        field("no_detect", &T::no_detect).describe("Skip detection (it can run later with source.detect)."));
};
// Neither field is required, so decoding does not fail for a missing member.
template <>
struct Record<zandrel_vocrest_commands::pending::Detect> {
    using T = zandrel_vocrest_commands::pending::Detect;
    static constexpr std::string_view name = "Detect";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("source", &T::source), field("algorithm", &T::algorithm));
};
template <>
struct Record<zandrel_vocrest_commands::pending::SetAlgorithm> {
    using T = zandrel_vocrest_commands::pending::SetAlgorithm;
    static constexpr std::string_view name = "SetAlgorithm";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The algorithm is a plain string; which names are valid is not checked by the record.
    static constexpr auto fields =
        std::make_tuple(field("source", &T::source), field("algorithm", &T::algorithm).required());
};
template <>
struct Record<zandrel_vocrest_commands::pending::SetDefaultAlgorithm> {
    using T = zandrel_vocrest_commands::pending::SetDefaultAlgorithm;
    static constexpr std::string_view name = "SetDefaultAlgorithm";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The accepted names are listed only in the description, so a new algorithm has to be added to
    // this text as well.
    static constexpr auto fields = std::make_tuple(
        field("algorithm", &T::algorithm)
            .required()
            .describe("\"automatic\" or an algorithm name: universal, percussive, percussive_pitched, melodic, "
                      "poly_sustain, poly_decay."));
};
template <>
struct Record<zandrel_vocrest_commands::pending::SetTracedShift> {
    using T = zandrel_vocrest_commands::pending::SetTracedShift;
    static constexpr std::string_view name = "SetTracedShift";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Increasing time is stated in the description but not enforced by a field rule, so decoding
    // accepts points in any order.
    static constexpr auto fields = std::make_tuple(
        field("source", &T::source),
        field("traced_shift", &T::traced_shift)
            .describe("`[seconds, cents]` points in increasing time (seconds from the first sample of the source)."),
        field("mask", &T::mask)
            .describe("`[start seconds, end seconds]` spans the curve applies to (the voiced mask); omitted means from "
                      "the first point to the last."),
        field("path", &T::path)
            .describe("A JSON file `{\"traced_shift\": [[t, cents], ...], \"mask\": [[a, b], ...]}` read in place of "
                      "the two arguments above (a relative path is resolved against the working folder)."),
        field("clear", &T::clear).describe("Remove the traced shift."));
};
template <>
struct Record<zandrel_vocrest_commands::pending::SetParams> {
    using T = zandrel_vocrest_commands::pending::SetParams;
    static constexpr std::string_view name = "SetParams";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Only the presence of `params` is required here; what it holds is not checked against the
    // algorithm's fields.
    static constexpr auto fields = std::make_tuple(
        field("source", &T::source),
        field("params", &T::params).required().describe("A partial AlgorithmParams object; missing fields keep their value."));
};
template <>
struct Record<zandrel_vocrest_commands::pending::SourceArg> {
    using T = zandrel_vocrest_commands::pending::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("source", &T::source), field("path", &T::path));
};
template <>
struct Record<zandrel_vocrest_commands::pending::Relink> {
    using T = zandrel_vocrest_commands::pending::Relink;
    static constexpr std::string_view name = "Relink";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Unlike in the other records that have a source, it is required here.
    static constexpr auto fields =
        std::make_tuple(field("source", &T::source).required(), field("path", &T::path).required());
};
template <>
struct Record<zandrel_vocrest_commands::pending::Render> {
    using T = zandrel_vocrest_commands::pending::Render;
    static constexpr std::string_view name = "Render";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // No range is set on start and end, so negative or reversed values pass the decoding.
    static constexpr auto fields = std::make_tuple(
        field("out", &T::out).required(), field("format", &T::format).describe("\"f32\" (default), \"16\", \"24\", \"32\"."),
        field("start", &T::start).describe("Range in project samples; omitted renders the whole document."),
        field("end", &T::end));
};
template <>
struct Record<zandrel_vocrest_commands::pending::ExportAudio> {
    using T = zandrel_vocrest_commands::pending::ExportAudio;
    static constexpr std::string_view name = "ExportAudio";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The meaning of `out` depends on `per_track`: a file for the mix, a folder when each track
    // gets its own file.
    static constexpr auto fields = std::make_tuple(
        field("out", &T::out).required().describe("Output file (stereo mix) or folder (per track)."),
        field("bits", &T::bits).describe("8, 16, 24, 32 or \"32f\"."), field("sample_rate", &T::sample_rate),
        field("range", &T::range).describe("\"entire\" (default), \"cycle\", \"track:<id>\"."),
        field("per_track", &T::per_track).describe("One file per track instead of a mix."),
        field("include_tails", &T::include_tails).describe("Include the tails after the last note."));
};
template <>
struct Record<zandrel_vocrest_commands::pending::OutPath> {
    using T = zandrel_vocrest_commands::pending::OutPath;
    static constexpr std::string_view name = "OutPath";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // An empty string still satisfies `required`, which asks only that the member is there.
    static constexpr auto fields = std::make_tuple(field("out", &T::out).required());
};

}  // namespace zandrel_vocrest_json
