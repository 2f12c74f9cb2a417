/*
 * Drives a Ui from code instead of a window: input methods queue events, and frame runs the draw
 * callback at a fixed step of 1/60 second so that they are handled. The click and drag helpers
 * interleave the two, while find, click and names work from the accessibility nodes of the Ui.
 */
#include "zandrel_vocrest_ui/headless.h"

namespace zandrel_vocrest_ui::toolkit {

// Switching `texts` on makes Painter::text record the strings it draws.
Headless::Headless(Vec2 display_size) : ui_(display_size), display_size_(display_size) { ui_.texts().on = true; }

void Headless::frame(int count) {
    for (int i = 0; i < count; ++i) {
        Area root = ui_.begin_frame(1.0 / 60.0, display_size_);
        if (draw_) draw_(root);
        ui_.end_frame();
    }
}

void Headless::move(Vec2 position) {
    pointer_ = position;
    ui_.push_event(PointerMoved{position});
}

// Uses the position of the last move, so move the pointer first.
void Headless::press(PointerButton button, Modifiers modifiers) {
    ui_.push_event(ButtonEvent{button, true, pointer_, modifiers});
}

void Headless::release(PointerButton button, Modifiers modifiers) {
    ui_.push_event(ButtonEvent{button, false, pointer_, modifiers});
}

void Headless::key(Key key, Modifiers modifiers) {
    key_event(KeyEvent{key, modifiers, true, false});
    key_event(KeyEvent{key, modifiers, false, false});
}

void Headless::key_event(KeyEvent event) { ui_.push_event(event); }
void Headless::text(std::string text) { ui_.push_event(TextEvent{std::move(text)}); }
void Headless::drop(std::vector<std::string> paths) { ui_.push_event(FilesDropped{std::move(paths)}); }
void Headless::wheel(Vec2 delta) { ui_.push_event(WheelEvent{delta}); }

// Frames between the events let the interface see hover, press and release as separate states.
void Headless::click_at(Vec2 position) {
    move(position);
    frame();
    press();
    frame();
    release();
    frame(2);
}

void Headless::double_click_at(Vec2 position) {
    move(position);
    frame();
    for (int i = 0; i < 2; ++i) {
        press();
        frame();
        release();
        frame();
    }
    frame();
}

void Headless::drag(Vec2 from, Vec2 to, int steps) {
    move(from);
    frame();
    press();
    frame();
    // Step i lands at i / steps of the way: 4 steps visit 25, 50, 75 and 100 percent. With zero
    // steps the pointer stays at `from`.
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        move(from + (to - from) * t);
        frame();
    }
    release();
    frame(2);
}

const AccessNode* Headless::find(std::string_view name) const { return ui_.accessibility().find(name); }

// Returns false, with no event sent, when no node has the name.
bool Headless::click(std::string_view name) {
    const AccessNode* node = find(name);
    if (node == nullptr) return false;
    click_at(node->rect.centre());
    return true;
}

std::string Headless::names() const {
    std::string out;
    for (const AccessNode& node : ui_.accessibility().last()) {
        if (!out.empty()) out += ", ";
        out += node.name;
    }
    return out;
}

}  // namespace zandrel_vocrest_ui::toolkit
