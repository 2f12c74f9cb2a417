// The argument records of the source commands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands::cmd_source {

/// [seconds, cents] or [start seconds, end seconds].
using Pair = std::array<double, 2>;

// Only `path` is required by the record below. An empty `algorithm` means the document's default
// applies, which a plain string could not tell apart from a name that was given. `position` is
// signed, so negative values can be read.
struct Import {
    std::string path;
    std::optional<std::uint32_t> track;
    std::int64_t position = 0;
    std::optional<std::string> algorithm;
    bool no_detect = false;
};
// Both members may be left out, so an empty object is a complete argument record.
struct Detect {
    std::optional<std::uint32_t> source;
    std::optional<std::string> algorithm;
};
struct SetAlgorithm {
    std::optional<std::uint32_t> source;
    std::string algorithm;
};
struct SetDefaultAlgorithm {
    std::string algorithm;
};
// The curve can come from the arguments or from `path`, or be removed with `clear`, so nothing is
// required. The record itself accepts any mix of these, even none, and choosing between them is
// left to the command.
struct SetTracedShift {
    std::optional<std::uint32_t> source;
    // Optional around a vector keeps "not given" apart from an empty list. In a point such as
    // [1.5, -20] entry 0 is the time and entry 1 the cents.
    std::optional<std::vector<Pair>> traced_shift;
    std::optional<std::vector<Pair>> mask;
    std::optional<std::string> path;
    bool clear = false;
};
struct SetParams {
    std::optional<std::uint32_t> source;
    // Kept as raw JSON so that the keys the caller gave can still be told from those left out. A
    // typed record would fill the gaps with defaults, and those could not be distinguished from
    // chosen values.
    zandrel_vocrest_json::Value params;
};
struct SourceArg {
    std::optional<std::uint32_t> source;
    std::optional<std::string> path;
};
struct Relink {
    // The 0 is just the value before reading. The field is required, unlike the optional `source`
    // of the other records, so relinking must name its source.
    std::uint32_t source = 0;
    std::string path;
};

/// The file a traced shift may be read from.
struct TracedShiftFile {
    // Required in a file, though the same key is optional as a command argument: a file holding
    // just a mask has no curve to apply.
    std::vector<Pair> traced_shift;
    std::optional<std::vector<Pair>> mask;
};

}  // namespace zandrel_vocrest_commands::cmd_source

namespace zandrel_vocrest_json {

// These specializations tie each JSON key to a struct member. The key text is what callers write,
// so renaming a member leaves the interface alone, while a member added to a struct is not read
// until it gets a `field` entry here.
template <>
struct Record<zandrel_vocrest_commands::cmd_source::Import> {
    using T = zandrel_vocrest_commands::cmd_source::Import;
    static constexpr std::string_view name = "Import";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Only `path` is marked required; the others keep the initial values of the struct when their
    // key is absent, such as position 0 and detection on.
    static constexpr auto fields = std::make_tuple(
        field("path", &T::path).required(), field("track", &T::track), field("position", &T::position),
        field("algorithm", &T::algorithm)
            .describe("\"automatic\" or an algorithm name; omitted uses the document default (Automatic)."),
        field("no_detect", &T::no_detect).describe("Skip detection (it can run later with source.detect)."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::Detect> {
    using T = zandrel_vocrest_commands::cmd_source::Detect;
    static constexpr std::string_view name = "Detect";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("source", &T::source), field("algorithm", &T::algorithm));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::SetAlgorithm> {
    using T = zandrel_vocrest_commands::cmd_source::SetAlgorithm;
    static constexpr std::string_view name = "SetAlgorithm";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // `source` may be omitted but `algorithm` may not. The member is a plain string, so the record
    // takes any text and does not check it against the known names.
    static constexpr auto fields =
        std::make_tuple(field("source", &T::source), field("algorithm", &T::algorithm).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::SetDefaultAlgorithm> {
    using T = zandrel_vocrest_commands::cmd_source::SetDefaultAlgorithm;
    static constexpr std::string_view name = "SetDefaultAlgorithm";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The names in the description are help text for callers. Changing the list there does not
    // change which names are accepted, so the two have to be kept in step by hand.
    static constexpr auto fields = std::make_tuple(
        field("algorithm", &T::algorithm)
            .required()
            .describe("\"automatic\" or an algorithm name: universal, percussive, percussive_pitched, melodic, "
                      "poly_sustain, poly_decay."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::SetTracedShift> {
    using T = zandrel_vocrest_commands::cmd_source::SetTracedShift;
    static constexpr std::string_view name = "SetTracedShift";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The descriptions carry the units and order of the number pairs, which the shared `Pair` type
    // cannot express: a curve point and a mask span have the same C++ type.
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
struct Record<zandrel_vocrest_commands::cmd_source::SetParams> {
    using T = zandrel_vocrest_commands::cmd_source::SetParams;
    static constexpr std::string_view name = "SetParams";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("source", &T::source),
        field("params", &T::params).required().describe("A partial AlgorithmParams object; missing fields keep their value."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_source::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("source", &T::source), field("path", &T::path));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::Relink> {
    using T = zandrel_vocrest_commands::cmd_source::Relink;
    static constexpr std::string_view name = "Relink";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("source", &T::source).required(), field("path", &T::path).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_source::TracedShiftFile> {
    using T = zandrel_vocrest_commands::cmd_source::TracedShiftFile;
    static constexpr std::string_view name = "TracedShiftFile";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The keys match those of the `traced_shift` and `mask` arguments, so the same JSON lists can
    // be passed directly or saved to a file.
    static constexpr auto fields =
        std::make_tuple(field("traced_shift", &T::traced_shift).required(), field("mask", &T::mask));
};

}  // namespace zandrel_vocrest_json
