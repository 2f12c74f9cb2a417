// The Scale Editor window: the project scale as a table of degrees, with the tonic, library
// scales, detection and just tuning above it, and interval insertion, removal, rounding and
// the stretch below. Every edit is a `scale.*` command.
#pragma once

#include <cstdint>
#include <string>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::scale_editor {

struct ScaleEditor {
    /// "cents", "hertz" or "commas"; set to "cents" when empty as the window shows.
    std::string interval_unit;
    std::uint64_t selected_degree = 0;
    bool open = false;

    void show(toolkit::Area& area, const Session& session, CommandQueue& queue);
};

}  // namespace zandrel_vocrest_ui::scale_editor
