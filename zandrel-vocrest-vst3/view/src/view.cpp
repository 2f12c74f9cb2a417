/*
 * Opens the editor window inside the host's X11 window and lets the host's run loop drive it. An
 * attach opens the window, and start_ticks then registers a timer and the X connection with the
 * loop; both handlers end in tick, which passes on pending edits before it ticks the window. Frame
 * and window may come in either order, since ticking is started again when either arrives.
 * Removal, a repeated attach and destruction all go through close_window, which takes the handlers
 * out of the loop before the window goes.
 */
#include "zandrel_vocrest_vst3/view.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_plugin_gui/editor_window.h"

namespace zandrel_vocrest_vst3 {

using zandrel_vocrest_plugin_gui::gui_trace;

using zandrel_vocrest_plugin::least_editor_size;

View::View(zandrel_vocrest_plugin::EditorLink link, DocumentSource document, zandrel_vocrest_plugin::EditorSize size,
           EditNotices notices)
    : link_(std::move(link)),
      document_(std::move(document)),
      notices_(std::move(notices)),
      width_(size.width),
      height_(size.height) {}

View::~View() {
    try {
        // The handlers are members of this view, so they must leave the run loop before the
        // members are destroyed; the frame is let go after that.
        close_window();
        if (frame_ != nullptr) frame_->release();
    } catch (...) {
    }
}

abi::tresult View::queryInterface(const abi::TUID iid, void** obj) {
    return abi::offer(static_cast<abi::IPlugView*>(this), iid, {abi::FUnknown_iid, abi::IPlugView_iid}, obj);
}

std::uint32_t View::release() {
    // fetch_sub returns the count before the call, so 1 gives 0 and deletes the view. The timer
    // and input handlers count here too.
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

abi::tresult View::Timer::queryInterface(const abi::TUID iid, void** obj) {
    return abi::offer(static_cast<abi::ITimerHandler*>(this), iid, {abi::FUnknown_iid, abi::ITimerHandler_iid}, obj);
}

abi::tresult View::Input::queryInterface(const abi::TUID iid, void** obj) {
    return abi::offer(static_cast<abi::IEventHandler*>(this), iid, {abi::FUnknown_iid, abi::IEventHandler_iid}, obj);
}

abi::tresult View::isPlatformTypeSupported(abi::FIDString type) {
    return type != nullptr && std::strcmp(type, abi::kPlatformTypeX11EmbedWindowID) == 0 ? abi::kResultOk
                                                                                          : abi::kResultFalse;
}

abi::tresult View::attached(void* parent, abi::FIDString type) {
    if (parent == nullptr) return abi::kInvalidArgument;
    if (isPlatformTypeSupported(type) != abi::kResultOk) return abi::kResultFalse;
    try {
        // The new window is opened before the old one is closed, so a failed attach leaves the old
        // one open and ticking.
        auto opened = zandrel_vocrest_plugin_gui::EditorWindow::open(
            reinterpret_cast<std::uintptr_t>(parent),
            zandrel_vocrest_plugin_gui::PluginHost(link_, document_ ? document_() : nullptr), {width_, height_});
        if (!opened) {
            gui_trace("the window did not open: " + opened.error().message);
            return abi::kResultFalse;
        }
        close_window();
        window_ = std::make_unique<zandrel_vocrest_plugin_gui::EditorWindow>(std::move(*opened));
        start_ticks();
        return abi::kResultOk;
    } catch (const std::exception& error) {
        gui_trace(std::string("the window did not open: ") + error.what());
        return abi::kResultFalse;
    }
}

abi::tresult View::removed() {
    try {
        close_window();
    } catch (...) {
    }
    return abi::kResultOk;
}

abi::tresult View::getSize(abi::ViewRect* size) {
    if (size == nullptr) return abi::kInvalidArgument;
    *size = abi::ViewRect{0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
    return abi::kResultOk;
}

abi::tresult View::onSize(abi::ViewRect* size) {
    if (size == nullptr) return abi::kInvalidArgument;
    // Taken in 64 bits, because right minus left can overflow 32. An inverted rectangle gives a
    // negative length, which the clamp raises to the least size.
    const std::int64_t width = static_cast<std::int64_t>(size->right) - size->left;
    const std::int64_t height = static_cast<std::int64_t>(size->bottom) - size->top;
    width_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(width, least_editor_size.width, INT32_MAX));
    height_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(height, least_editor_size.height, INT32_MAX));
    if (window_) window_->resize(width_, height_);
    return abi::kResultOk;
}

abi::tresult View::setFrame(abi::IPlugFrame* frame) {
    // The new frame is referenced before the old one is released, so setting the same frame again
    // cannot drop its last reference.
    if (frame != nullptr) frame->addRef();
    if (frame_ != nullptr) {
        stop_ticks();
        frame_->release();
    }
    frame_ = frame;
    if (window_) start_ticks();
    return abi::kResultOk;
}

abi::tresult View::checkSizeConstraint(abi::ViewRect* rect) {
    using zandrel_vocrest_math::numeric::saturating_int_cast;
    if (rect != nullptr) {
        // Only right and bottom move: with left 10 and a least width of 400, a right of 200
        // becomes 410.
        const std::int64_t least_right = std::int64_t{rect->left} + least_editor_size.width;
        const std::int64_t least_bottom = std::int64_t{rect->top} + least_editor_size.height;
        rect->right = saturating_int_cast<std::int32_t>(std::max<std::int64_t>(rect->right, least_right));
        rect->bottom = saturating_int_cast<std::int32_t>(std::max<std::int64_t>(rect->bottom, least_bottom));
    }
    return abi::kResultOk;
}

void View::tick() noexcept {
    try {
        // Runs even with no window open. If it throws, the window misses this tick, but nothing
        // escapes into the host's loop.
        if (notices_.flush) notices_.flush();
        if (window_) window_->tick();
    } catch (...) {
    }
}

void View::start_ticks() {
    stop_ticks();
    if (frame_ == nullptr || !window_) {
        gui_trace("no run loop from the host: the window is not drawn");
        return;
    }
    void* loop = nullptr;
    if (frame_->queryInterface(reinterpret_cast<const char*>(abi::IRunLoop_iid.data()), &loop) != abi::kResultOk ||
        loop == nullptr) {
        gui_trace("no run loop from the host: the window is not drawn");
        return;
    }
    run_loop_ = static_cast<abi::IRunLoop*>(loop);
    // A refused timer leaves telling_ false, so no +1 is sent and stop_ticks sends no -1. The X
    // connection is still registered, so input goes on ticking the window.
    const bool timed = run_loop_->registerTimer(&timer_, static_cast<std::uint64_t>(view_tick.count())) == abi::kResultOk;
    if (const int fd = window_->connection_fd(); fd >= 0) run_loop_->registerEventHandler(&input_, fd);
    if (timed && notices_.ticking) {
        notices_.ticking(+1);
        telling_ = true;
    }
}

void View::stop_ticks() {
    // Null means nothing is registered, which makes repeated stops harmless.
    if (run_loop_ == nullptr) return;
    run_loop_->unregisterTimer(&timer_);
    run_loop_->unregisterEventHandler(&input_);
    run_loop_->release();
    run_loop_ = nullptr;
    // An edit that counted on this timer is told now; later ones are told where they are made.
    if (!telling_) return;
    telling_ = false;
    notices_.ticking(-1);
    if (notices_.flush) notices_.flush();
}

void View::close_window() {
    // The connection's descriptor belongs to the window, so it is unregistered while the window is
    // still open.
    stop_ticks();
    if (window_) {
        window_->close();
        window_.reset();
    }
}

}  // namespace zandrel_vocrest_vst3
