// The toolkit names the widget kit's sources use by their short name.
#pragma once

#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {

using toolkit::Anchor;
using toolkit::Family;
using toolkit::Role;
using toolkit::Sense;
using toolkit::whole_radius;

}  // namespace zandrel_vocrest_ui::widgets
