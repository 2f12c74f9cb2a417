/*
 * Draws a floating window that lists the instance names its caller passes, the first marked as
 * this instance and the others below it in the order given.
 */
#include "zandrel_vocrest_ui/instances.h"

#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::instances {

void window(toolkit::Area& area, bool& open, std::span<const std::string> instances, const style::Palette& palette) {
    toolkit::floating_window(area, "Plugin Instances", open, {.width = 360.0f}, [&](toolkit::Area& body) {
        const toolkit::Font font = style::text_style(style::TextStyle::body);
        if (instances.empty()) {
            widgets::label(body, "The host does not list its plug-in instances.", font, palette.text_muted);
            return;
        }
        widgets::label(body, std::to_string(instances.size()) + " Zandrel - Vocrest instances in this project", font,
                       palette.text_strong);
        widgets::label(body, instances.front() + " (this instance)", font, palette.text_muted);
        // The empty list has already returned, so subspan(1) is in range; with a single name it is
        // empty and the loop adds nothing.
        for (const std::string& entry : instances.subspan(1)) widgets::label(body, entry, font, palette.text_muted);
    });
}

}  // namespace zandrel_vocrest_ui::instances
