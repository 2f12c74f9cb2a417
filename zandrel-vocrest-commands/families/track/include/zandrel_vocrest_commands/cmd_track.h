// The track family: track creation, renaming, deletion, duplication, merging, splitting,
// ordering, listing and mix settings (`cmd_track`), and the editable track (`cmd_track_roles`).
// Clips name their sources by id; only `track.duplicate` adds sources (copies with fresh ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_track {

/// Arguments of `track.new`.
struct New {
    std::optional<std::string> name;
};
/// Arguments of the commands on one track.
struct TrackArg {
    std::uint32_t track = 0;
};
/// Arguments of `track.rename`.
struct Rename {
    std::uint32_t track = 0;
    std::string name;
};
/// Arguments of `track.merge`: the first id receives the clips of the others.
struct Merge {
    std::vector<std::uint32_t> tracks;
};
/// Arguments of `track.set`; an absent field leaves its property as it is.
struct SetTrack {
    std::uint32_t track = 0;
    std::optional<float> gain_db;
    std::optional<float> pan;
    std::optional<bool> muted;
    std::optional<bool> solo;
    std::optional<bool> editable;
    std::optional<float> editing_mix_db;
    std::optional<float> formant_cents;
};
/// Arguments of `track.reorder`.
struct Reorder {
    std::uint32_t track = 0;
    std::uint64_t index = 0;
};
/// Arguments of `track.split_by_selection` and `track.list`.
using NoArgs = zandrel_vocrest_commands::NoArgs;

/// The family's ten entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_track

namespace zandrel_vocrest_commands::cmd_track_roles {

/// Arguments of `track.edit`.
struct EditTrack {
    std::uint32_t track = 0;
    bool add = false;
};

/// The single entry `track.edit`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_track_roles

// ---- JSON records -------------------------------------------------------------

namespace zandrel_vocrest_json {

template <>
struct Record<zandrel_vocrest_commands::cmd_track::New> {
    using T = zandrel_vocrest_commands::cmd_track::New;
    static constexpr std::string_view name = "New";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("name", &T::name));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_track::TrackArg> {
    using T = zandrel_vocrest_commands::cmd_track::TrackArg;
    static constexpr std::string_view name = "TrackArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("track", &T::track).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_track::Rename> {
    using T = zandrel_vocrest_commands::cmd_track::Rename;
    static constexpr std::string_view name = "Rename";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("track", &T::track).required(), field("name", &T::name).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_track::Merge> {
    using T = zandrel_vocrest_commands::cmd_track::Merge;
    static constexpr std::string_view name = "Merge";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("tracks", &T::tracks).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_track::SetTrack> {
    using T = zandrel_vocrest_commands::cmd_track::SetTrack;
    static constexpr std::string_view name = "SetTrack";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("track", &T::track).required(), field("gain_db", &T::gain_db), field("pan", &T::pan),
        field("muted", &T::muted), field("solo", &T::solo), field("editable", &T::editable),
        field("editing_mix_db", &T::editing_mix_db), field("formant_cents", &T::formant_cents));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_track::Reorder> {
    using T = zandrel_vocrest_commands::cmd_track::Reorder;
    static constexpr std::string_view name = "Reorder";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("track", &T::track).required(), field("index", &T::index).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_track_roles::EditTrack> {
    using T = zandrel_vocrest_commands::cmd_track_roles::EditTrack;
    static constexpr std::string_view name = "EditTrack";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("track", &T::track).required(), field("add", &T::add).describe("Keep the other tracks as they are."));
};

}  // namespace zandrel_vocrest_json
