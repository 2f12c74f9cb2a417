// The accessibility record of a frame: name, role, rectangle, state and value of every widget
// drawn, in drawing order. Tests read it to find and drive widgets by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ui/geometry.h"
#include "zandrel_vocrest_ui/memory.h"

namespace zandrel_vocrest_ui::toolkit {

enum class Role : std::uint8_t { button, toggle, slider, value, label, text_field, combo_box, link, group, image };

struct AccessNode {
    Id id = 0;
    Role role = Role::button;
    std::string name;
    Rect rect;
    std::optional<bool> selected;
    std::optional<double> value;
    std::string value_text;
    bool enabled = true;
    bool focused = false;
};

/// Collects the nodes of the frame being drawn; `last` keeps the previous complete frame.
class Accessibility {
public:
    /// Ends the frame being recorded: it becomes `last`.
    void finish_frame();
    void add(AccessNode node) { current_.push_back(std::move(node)); }
    const std::vector<AccessNode>& current() const { return current_; }
    const std::vector<AccessNode>& last() const { return last_; }
    /// The first node of the last complete frame with this name, or nullptr.
    const AccessNode* find(std::string_view name) const;

private:
    std::vector<AccessNode> current_;
    std::vector<AccessNode> last_;
};

/// One text a painter drew: what it says, its rectangle, the clip it was drawn under and
/// whether it lies in a scrolling area (where a part beyond the clip is seen by scrolling).
struct DrawnText {
    std::string text;
    Rect rect;
    Rect clip;
    bool scrolls = false;
};

/// The texts painted in the frame being drawn, while switched on (tests of layout read them);
/// `last` keeps the previous complete frame.
class TextRecord {
public:
    bool on = false;
    void finish_frame() {
        last_ = std::move(current_);
        current_.clear();
    }
    void add(DrawnText text) {
        if (on) current_.push_back(std::move(text));
    }
    const std::vector<DrawnText>& last() const { return last_; }

private:
    std::vector<DrawnText> current_;
    std::vector<DrawnText> last_;
};

}  // namespace zandrel_vocrest_ui::toolkit
