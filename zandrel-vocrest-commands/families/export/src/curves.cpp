// export.curves: every source's frame pitch curve as JSON.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/export_common.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/chord.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace {

// Writes one JSON object per analysed source. Sources without an analysis are skipped, so the
// returned `sources` count can be lower than the number of sources in the document. The path is
// checked first, so a bad one fails before any curve is built.
CmdResult<Value> export_curves(Session& session, JsonOut args) {
    if (auto checked = check_out(args.out, util::FileKind::json); !checked) return cmd_fail(checked.error());
    Array sources;
    for (const auto& source : session.document.sources) {
        if (!source.analysis) continue;
        const auto& frames = source.analysis->frames;
        Array hz;
        Array times;
        hz.reserve(frames.size());
        times.reserve(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            hz.push_back(util::number(frames.f0_hz[i]));
            // Times are seconds from the start of the source's own frames; no clip position is
            // added. Both factors become doubles before the division, so fractions survive: with a
            // hop of 480 at 48000 Hz, frame 3 gives 0.03.
            times.emplace_back(static_cast<double>(i) * static_cast<double>(frames.hop) /
                               static_cast<double>(frames.sample_rate));
        }
        sources.push_back(Value::object({{"hz", Value(std::move(hz))},
                                         {"path", source.path},
                                         {"source", source.id},
                                         {"times", Value(std::move(times))}}));
    }
    // The count is read before the array is moved into the writer; afterwards its size could no
    // longer be relied on.
    const std::uint64_t count = sources.size();
    if (auto written = write_text(args.out, zandrel_vocrest_json::write(Value(std::move(sources)))); !written)
        return cmd_fail(written.error());
    return Value::object({{"out", args.out}, {"sources", count}});
}

}  // namespace

CommandSpec row_curves() {
    return command<JsonOut>({.name = "export.curves",
                             .doc = "Export every source's frame pitch curve as JSON (seconds, Hz, NaN unvoiced) for "
                                    "accuracy tests.",
                             .body = export_curves});
}

}  // namespace zandrel_vocrest_commands::cmd_export
