// Headless frames: a toolkit context with a display size and a baked font atlas, driven
// without a window. Input is pushed through the toolkit's events; each `frame` draws with the
// installed draw function. The harness of the editor's tests and of offscreen checks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {

class Headless {
public:
    using Draw = std::function<void(Area&)>;

    explicit Headless(Vec2 display_size = {1280.0f, 800.0f});

    Ui& ui() { return ui_; }
    void set_draw(Draw draw) { draw_ = std::move(draw); }
    void set_display_size(Vec2 size) { display_size_ = size; }

    /// Runs `count` frames of 1/60 s each.
    void frame(int count = 1);

    // Input for the next frame.
    void move(Vec2 position);
    void press(PointerButton button = PointerButton::primary, Modifiers modifiers = {});
    void release(PointerButton button = PointerButton::primary, Modifiers modifiers = {});
    void key(Key key, Modifiers modifiers = {});          // press then release
    void key_event(KeyEvent event);
    void text(std::string text);
    void drop(std::vector<std::string> paths);
    void wheel(Vec2 delta);

    /// Frames of a whole gesture: move there, press, release (three frames and one more).
    void click_at(Vec2 position);
    void double_click_at(Vec2 position);
    /// Press at `from`, move in `steps` frames to `to`, release there.
    void drag(Vec2 from, Vec2 to, int steps = 4);

    /// The node named `name` in the last frame, or nullptr.
    const AccessNode* find(std::string_view name) const;
    /// Clicks the centre of the node named `name`; false when the last frame had none.
    bool click(std::string_view name);
    /// Names of the last frame's nodes, for failure messages.
    std::string names() const;

private:
    Ui ui_;
    Draw draw_;
    Vec2 display_size_;
    Vec2 pointer_;
};

}  // namespace zandrel_vocrest_ui::toolkit
