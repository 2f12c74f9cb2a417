// The view family: the note editor's view state and the document's time grid (view.*), the
// session's transport record and the locators (transport.*), project options (options.*) and
// the selection that an ARA host reports (host.select).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_view {

struct Zoom {
    std::optional<double> time_factor;
    std::optional<double> pitch_factor;
    bool to_selection = false;
};
struct Scroll {
    double samples = 0.0;
    double cents = 0.0;
};
struct SetTool {
    Tool tool = Tool::main;
};
struct SetOption {
    std::string name;
    Value value;
};
struct Grid {
    std::string grid;
};
struct Locate {
    std::int64_t position = 0;
};
struct Cycle {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::optional<bool> on;
};
/// The arguments of `transport.record` (record name "Record").
struct RecordArgs {
    std::optional<std::int64_t> punch_start;
    std::optional<std::int64_t> punch_end;
};
struct TransportSet {
    std::optional<bool> metronome;
    std::optional<float> master_db;
    std::optional<bool> auto_stretch;
};
struct OnOff {
    bool on = false;
};
struct EditingMix {
    float value = 0.0f;
};
struct UndoLevels {
    std::uint64_t levels = 0;
};
struct TransferPath {
    std::optional<std::string> path;
};
struct HostRange {
    std::uint32_t source = 0;
    double start_seconds = 0.0;
    double end_seconds = 0.0;
};
struct HostSelect {
    std::vector<HostRange> ranges;
};

/// Fits the view's window to the selected notes, as `view.zoom` with `to_selection` does;
/// "nothing selected" when no selected id names a note (the view is then unchanged).
CmdResult<void> zoom_to_selection(Session& session);

/// Reads a time grid text ("off", "bar", "auto", "seconds:<s>", "1/<n>" with an optional "T").
/// A zero, negative or non-finite number of seconds and a division of 0 are refused with
/// "bad grid {}": snapping to such a grid would divide by zero.
CmdResult<zandrel_vocrest_model::TimeGrid> parse_grid(std::string_view text);

/// The family's twenty entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_view

// ---- JSON records -------------------------------------------------------------

namespace zandrel_vocrest_json {

template <>
struct Record<zandrel_vocrest_commands::cmd_view::Zoom> {
    using T = zandrel_vocrest_commands::cmd_view::Zoom;
    static constexpr std::string_view name = "Zoom";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("time_factor", &T::time_factor),
                                                   field("pitch_factor", &T::pitch_factor),
                                                   field("to_selection", &T::to_selection));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::Scroll> {
    using T = zandrel_vocrest_commands::cmd_view::Scroll;
    static constexpr std::string_view name = "Scroll";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("samples", &T::samples), field("cents", &T::cents));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::SetTool> {
    using T = zandrel_vocrest_commands::cmd_view::SetTool;
    static constexpr std::string_view name = "SetTool";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("tool", &T::tool).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::SetOption> {
    using T = zandrel_vocrest_commands::cmd_view::SetOption;
    static constexpr std::string_view name = "SetOption";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("name", &T::name).required(), field("value", &T::value).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::Grid> {
    using T = zandrel_vocrest_commands::cmd_view::Grid;
    static constexpr std::string_view name = "Grid";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("grid", &T::grid).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::Locate> {
    using T = zandrel_vocrest_commands::cmd_view::Locate;
    static constexpr std::string_view name = "Locate";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("position", &T::position).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::Cycle> {
    using T = zandrel_vocrest_commands::cmd_view::Cycle;
    static constexpr std::string_view name = "Cycle";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("start", &T::start), field("end", &T::end), field("on", &T::on));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::RecordArgs> {
    using T = zandrel_vocrest_commands::cmd_view::RecordArgs;
    static constexpr std::string_view name = "Record";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("punch_start", &T::punch_start), field("punch_end", &T::punch_end));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::TransportSet> {
    using T = zandrel_vocrest_commands::cmd_view::TransportSet;
    static constexpr std::string_view name = "TransportSet";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("metronome", &T::metronome), field("master_db", &T::master_db),
                                                   field("auto_stretch", &T::auto_stretch));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::OnOff> {
    using T = zandrel_vocrest_commands::cmd_view::OnOff;
    static constexpr std::string_view name = "OnOff";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("on", &T::on).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::EditingMix> {
    using T = zandrel_vocrest_commands::cmd_view::EditingMix;
    static constexpr std::string_view name = "EditingMix";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("value", &T::value).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::UndoLevels> {
    using T = zandrel_vocrest_commands::cmd_view::UndoLevels;
    static constexpr std::string_view name = "UndoLevels";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("levels", &T::levels).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::TransferPath> {
    using T = zandrel_vocrest_commands::cmd_view::TransferPath;
    static constexpr std::string_view name = "TransferPath";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("path", &T::path));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::HostRange> {
    using T = zandrel_vocrest_commands::cmd_view::HostRange;
    static constexpr std::string_view name = "HostRange";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr std::string_view description =
        "One stretch of a source the host selected, in seconds of source time.";
    static constexpr auto fields = std::make_tuple(field("source", &T::source).required(),
                                                   field("start_seconds", &T::start_seconds).required(),
                                                   field("end_seconds", &T::end_seconds).required());
};
template <>
struct Record<zandrel_vocrest_commands::cmd_view::HostSelect> {
    using T = zandrel_vocrest_commands::cmd_view::HostSelect;
    static constexpr std::string_view name = "HostSelect";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("ranges", &T::ranges).required());
};

}  // namespace zandrel_vocrest_json
