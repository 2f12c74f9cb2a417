// The plug-in instances window: the instances of the product in the host's project, as the
// host lists them, this one first.
#pragma once

#include <span>
#include <string>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::instances {

/// The window "Plugin Instances" while `open` is set; its close button clears `open`.
void window(toolkit::Area& area, bool& open, std::span<const std::string> instances, const style::Palette& palette);

}  // namespace zandrel_vocrest_ui::instances
