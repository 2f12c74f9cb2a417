// One toolkit context: the immediate-mode GUI context with the editor's input events, keyed
// memory, keyboard focus, animation, repaint requests, accessibility record and fonts.
//
// GUI thread only, except `Repaint::from_any_thread`. A window shell (or the test harness)
// pushes events, then runs `begin_frame`, draws into the root area and calls `end_frame`; the
// toolkit has no event queue of its own, so events that would toggle a button or key twice in
// one frame wait for the next frame (and ask for it).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_ui/accessibility.h"
#include "zandrel_vocrest_ui/fonts.h"
#include "zandrel_vocrest_ui/geometry.h"
#include "zandrel_vocrest_ui/input.h"
#include "zandrel_vocrest_ui/memory.h"

struct ImGuiContext;
struct ImDrawData;

namespace zandrel_vocrest_ui::toolkit {

class Area;
enum class Layout : std::uint8_t;
struct FrameCopy;

/// Repaint requests: at once, after a delay, or from another thread (which also wakes the
/// window shell through the waker it installed).
class Repaint {
public:
    void now() { after(std::chrono::milliseconds(0)); }
    void after(std::chrono::milliseconds delay);
    /// Any thread: asks for a frame at once and wakes the shell.
    void from_any_thread();
    /// The shell's wake-up call (posts an empty event to its event loop).
    void set_waker(std::function<void()> waker) { waker_ = std::move(waker); }
    /// The time until the earliest request (0 when overdue), none without a request; clears it.
    std::optional<std::chrono::milliseconds> take();
    /// The same without clearing it (any thread).
    std::optional<std::chrono::milliseconds> pending() const;

private:
    using Clock = std::chrono::steady_clock;
    std::atomic<std::int64_t> deadline_ms_{std::numeric_limits<std::int64_t>::max()};
    std::function<void()> waker_;
};

/// Mouse cursor shapes the editor asks for.
enum class Cursor : std::uint8_t { arrow, resize_horizontal, text };

class Ui {
public:
    explicit Ui(Vec2 display_size);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    /// Queues an event for the next frame.
    void push_event(Event event);
    /// True while events wait for a frame.
    bool has_pending_events() const { return !pending_.empty(); }
    /// Starts a frame `delta_seconds` after the previous one, for a window of `display_size`
    /// points; returns the area that fills the window.
    Area begin_frame(double delta_seconds, Vec2 display_size);
    /// Ends the frame; the draw data is valid until the next `begin_frame`.
    ImDrawData* end_frame();
    /// The parts of the window, in points, where the last frame drew something other than the
    /// frame before it (at most eight); none when it drew the same. A window redraws only these
    /// parts, and at rest draws the frame after a changed one and then waits.
    const std::vector<Rect>& damage() const { return damage_; }
    bool picture_changed() const { return !damage_.empty(); }

    ImGuiContext* context() const { return context_; }
    FrameEvents& events() { return events_; }
    Memory& memory() { return memory_; }
    Accessibility& accessibility() { return accessibility_; }
    const Accessibility& accessibility() const { return accessibility_; }
    TextRecord& texts() { return texts_; }
    Repaint& repaint() { return repaint_; }
    const FontRegistry& fonts() const { return fonts_; }
    /// The font the toolkit's own controls write with, from the next control on.
    void set_default_font(Font font);
    /// The toolkit's font atlas texture as RGBA bytes (width, height), baking the fonts first.
    void atlas_pixels(unsigned char** pixels, int* width, int* height);

    /// The pointer position, none when the pointer is not over the window.
    std::optional<Vec2> pointer() const;
    /// Modifiers held now.
    Modifiers modifiers() const { return modifiers_; }
    /// Seconds since the context was made, advanced by each frame's delta.
    double time() const { return time_; }
    /// The seconds the frame being drawn stands for (its delta, at least 0.1 ms).
    double frame_seconds() const { return frame_seconds_; }
    Vec2 display_size() const { return display_size_; }

    /// Keyboard focus: the widget id holding it, or 0.
    Id focus() const { return focus_; }
    void request_focus(Id id);
    /// True while a text field holds the keyboard.
    bool wants_keyboard() const;
    /// The item the primary button holds down now (a knob, slider or lane being dragged), or 0.
    Id pointer_hold() const;

    /// A value moving towards `target` over `seconds` (linear), kept under `id`.
    float animate(Id id, float target, float seconds);

    Cursor cursor() const { return cursor_; }
    void set_cursor(Cursor cursor) { cursor_ = cursor; }

private:
    void apply_pending();

    ImGuiContext* context_ = nullptr;
    FontRegistry fonts_;
    FrameEvents events_;
    std::deque<Event> pending_;
    Memory memory_;
    Accessibility accessibility_;
    TextRecord texts_;
    Repaint repaint_;
    Modifiers modifiers_;
    Vec2 display_size_;
    double time_ = 0.0;
    float frame_seconds_ = 0.0f;
    Id focus_ = 0;
    bool focus_claimed_ = false;
    Cursor cursor_ = Cursor::arrow;
    std::unique_ptr<FrameCopy> previous_;   // the last frame's draw data
    std::vector<Rect> damage_{Rect{}};   // the first frame is all new
};

}  // namespace zandrel_vocrest_ui::toolkit
