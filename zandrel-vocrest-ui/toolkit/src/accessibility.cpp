/*
 * Nodes gathered during a frame become searchable when finish_frame moves them over, so find
 * answers from the last finished frame.
 */
#include "zandrel_vocrest_ui/accessibility.h"

namespace zandrel_vocrest_ui::toolkit {

void Accessibility::finish_frame() {
    last_ = std::move(current_);
    current_.clear();
}

const AccessNode* Accessibility::find(std::string_view name) const {
    for (const AccessNode& node : last_)
        if (node.name == name) return &node;
    return nullptr;
}

}  // namespace zandrel_vocrest_ui::toolkit
