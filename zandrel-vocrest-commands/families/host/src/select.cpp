// host.select: the audio an ARA host selected, followed as a note selection and zoomed to.
#include <unordered_set>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/view_zoom.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_host {

namespace {

// Turns the time ranges an ARA host reports into a note selection in the document. The request
// decodes into HostSelect through the Record specialisations, and host_select then works on the
// session in stages. It first moves the clip view to the first range's source, then gathers the
// notes the ranges touch, swaps them in as the selection and zooms to them if that option is on.
// Ranges are in seconds of source time, while note spans are compared in samples.
struct HostRange {
    std::uint32_t source = 0;
    double start_seconds = 0.0;
    double end_seconds = 0.0;
};

struct HostSelect {
    std::vector<HostRange> ranges;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_host

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_host::HostRange> {
    using T = zandrel_vocrest_commands::cmd_host::HostRange;
    static constexpr std::string_view name = "HostRange";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr std::string_view description =
        "One stretch of a source the host selected, in seconds of source time.";
    // All three fields are required, so the zero defaults in HostRange never stand in for a
    // missing value. The limits are symmetric around zero, so negative times are accepted.
    static constexpr auto fields = field_list(field("source", &T::source).required(),
                                                   field("start_seconds", &T::start_seconds)
                                                       .range(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds)
                                                       .required(),
                                                   field("end_seconds", &T::end_seconds)
                                                       .range(-zandrel_vocrest_commands::arg_range::seconds, zandrel_vocrest_commands::arg_range::seconds)
                                                       .required());
};
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_host::HostSelect> {
    using T = zandrel_vocrest_commands::cmd_host::HostSelect;
    static constexpr std::string_view name = "HostSelect";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("ranges", &T::ranges).required());
};

namespace zandrel_vocrest_commands::cmd_host {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

CmdResult<Value> host_select(Session& session, HostSelect args) {
    auto& document = session.document;
    // This runs before the follow check, so in clip mode the shown source changes even when
    // selection following is off. Only the first range counts, and an unknown source leaves the
    // clip source as it was.
    if (!args.ranges.empty() && session.view.clip_mode && document.source(args.ranges.front().source) != nullptr)
        session.view.clip_source = args.ranges.front().source;
    if (!session.view.follow_host_selection) return Value::object({{"followed", false}});
    std::vector<std::uint64_t> ids;
    // Guards against duplicates: a note touched by two ranges is listed once, at its first hit,
    // while ids keeps the order in which notes were found.
    std::unordered_set<std::uint64_t> collected;
    const double rate = static_cast<double>(document.sample_rate);
    for (const HostRange& range : args.ranges) {
        const auto* source = document.source(range.source);
        if (source == nullptr) continue;
        // Seconds times the sample rate gives sample positions: at 48000 Hz, 1.5 s becomes 72000.
        const std::int64_t start = numeric::saturating_cast<std::int64_t>(range.start_seconds * rate);
        const std::int64_t end = numeric::saturating_cast<std::int64_t>(range.end_seconds * rate);
        // Overlap is enough, and touching edges do not count. For a range of 100 to 200, a note at
        // 150 to 300 is taken, but one at 200 to 300 is not.
        for (const auto& note : source->notes)
            if (note.span.start < end && note.span.end > start && collected.insert(note.id).second) ids.push_back(note.id);
    }
    // When no note was hit, the current and previous selections both stay untouched.
    if (ids.empty()) return Value::object({{"followed", false}});
    // The reply list is built before ids is moved into the document below.
    zandrel_vocrest_json::Array list;
    for (std::uint64_t id : ids) list.push_back(Value(id));
    document.last_selection = std::move(document.selection);
    document.selection = std::move(ids);
    // The zoom takes only the session, so the new selection has to be in place first.
    if (session.view.zoom_to_host_selection) {
        auto zoomed = cmd_view::zoom_to_selection(session);
        if (!zoomed) return cmd_fail(std::move(zoomed).error());
    }
    return Value::object({{"followed", true}, {"selection", Value(std::move(list))}});
}

}  // namespace

CommandSpec row_select() {
    return command<HostSelect>({.name = "host.select",
                                .doc = "The ARA host selected audio: select the notes inside the given source time "
                                       "ranges (Follow Selection in DAW) and zoom to them (Zoom to Selection in DAW), "
                                       "when those options are on.",
                                .body = host_select});
}

}  // namespace zandrel_vocrest_commands::cmd_host
