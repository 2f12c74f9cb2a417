// The tool rail beside the note canvas: one key per tool family (which brings back the tool
// last used in it), the Note Assignment Mode switch, and the Scroll and Zoom tools.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/view_state.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/icons.h"
#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::rail {

using zandrel_vocrest_commands::Tool;

struct SubTool {
    std::string_view name;
    Tool tool;
};

struct Family {
    std::string_view name;
    std::string_view digit;
    icons::Kind icon;
    std::vector<SubTool> tools;
};

/// The five tool families in rail order.
const std::array<Family, 5>& families();
/// The family of a tool; none for scroll, zoom and the note-assignment tools.
std::optional<std::size_t> family_of(Tool tool);

/// The last tool chosen in each family (none until one is).
struct RailState {
    std::array<std::optional<Tool>, 5> last{};
    void remember(Tool tool);
    /// The family's remembered tool, else its first.
    Tool tool_of(std::size_t family) const;
};

/// ("view.set_tool", {"tool": name}).
QueuedCommand set_tool(Tool tool);

/// Draws the rail into `rect` with keys of `key_size` and corners of `radius`.
void rail(toolkit::Area& area, toolkit::Rect rect, const Session& session, RailState& state, float key_size,
          float radius, const style::Palette& palette, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::rail
