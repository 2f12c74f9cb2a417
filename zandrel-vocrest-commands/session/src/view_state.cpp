/*
 * Exchanges the active display options with those stored for the other mode.
 */
#include "zandrel_vocrest_commands/view_state.h"

#include <utility>

namespace zandrel_vocrest_commands {

void ViewState::swap_display_options() {
    std::swap(static_cast<DisplayOptions&>(*this), other_mode_options);
}

}  // namespace zandrel_vocrest_commands
