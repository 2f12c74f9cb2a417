// The note-assignment family: the tools that correct what detection decided about a
// recording (which notes sound, the pitch a note was sung at, its starting point, its
// sibilants and energy share) and the copies of chords and keys between the project and a
// source's own analysis. Every command is undoable; every check runs before anything changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_commands::cmd_assign {

struct Force {
    std::uint64_t note = 0;
    std::optional<float> cents;
};

struct Share {
    std::optional<std::string> select;
    float pct = 0.0f;
};

struct Search {
    std::uint64_t note = 0;
    float cents = 0.0f;
    float range_cents = 700.0f;
};

struct Activate {
    std::optional<std::string> select;
    bool active = false;
    std::optional<std::uint64_t> potential;
};

struct SibRanges {
    std::uint64_t note = 0;
    std::optional<std::vector<zandrel_vocrest_model::SampleSpan>> ranges;
};

struct StartPoint {
    std::uint64_t note = 0;
    std::optional<std::int64_t> position;
};

struct SourceArg {
    std::optional<std::uint32_t> source;
};

/// The family's eight entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_assign

// ---- JSON records -------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Force> {
    using T = zandrel_vocrest_commands::cmd_assign::Force;
    static constexpr std::string_view name = "Force";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("note", &T::note).required(), field("cents", &T::cents));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Share> {
    using T = zandrel_vocrest_commands::cmd_assign::Share;
    static constexpr std::string_view name = "Share";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select), field("pct", &T::pct).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Search> {
    using T = zandrel_vocrest_commands::cmd_assign::Search;
    static constexpr std::string_view name = "Search";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("note", &T::note).required(), field("cents", &T::cents).required(),
                        field("range_cents", &T::range_cents).describe("Search range around `cents`, in cents."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Activate> {
    using T = zandrel_vocrest_commands::cmd_assign::Activate;
    static constexpr std::string_view name = "Activate";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select), field("active", &T::active).required(),
        field("potential", &T::potential)
            .describe("A potential note to activate (Activation Tool double click on a silhouette): the active note "
                      "it overlaps takes its pitch, and the note's old pitch becomes the potential note."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::SibRanges> {
    using T = zandrel_vocrest_commands::cmd_assign::SibRanges;
    static constexpr std::string_view name = "SibRanges";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("note", &T::note).required(), field("ranges", &T::ranges));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::StartPoint> {
    using T = zandrel_vocrest_commands::cmd_assign::StartPoint;
    static constexpr std::string_view name = "StartPoint";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("note", &T::note).required(), field("position", &T::position));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_assign::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("source", &T::source));
};
