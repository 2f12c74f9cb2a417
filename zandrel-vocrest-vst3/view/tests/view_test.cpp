// The editor view as a host drives it on Linux: sized before and after it is attached, attached
// inside an X window of the host's on a virtual X server, ticked from the host's run loop.
#include "zandrel_vocrest_vst3/view.h"

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "zandrel_vocrest_plugin_gui/editor_window.h"
#include "zandrel_vocrest_testing/x_server.h"
#include "zandrel_vocrest_ui/usage.h"

// The OpenGL driver keeps allocations for the process's life.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace vst = zandrel_vocrest_vst3::abi;
using zandrel_vocrest_vst3::View;

// A host's frame with its run loop: what the plug-in registers, and a way to fire the timers.
class HostFrame final : public vst::IPlugFrame, public vst::IRunLoop {
public:
    std::vector<vst::ITimerHandler*> timers;
    std::map<vst::IEventHandler*, int> handlers;
    bool offer_run_loop = true;

    vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
        if (vst::same_uid(iid, vst::IRunLoop_iid) && offer_run_loop) {
            *obj = static_cast<vst::IRunLoop*>(this);
            return vst::kResultOk;
        }
        *obj = nullptr;
        return vst::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst::tresult resizeView(vst::IPlugView*, vst::ViewRect*) override { return vst::kResultOk; }
    vst::tresult registerEventHandler(vst::IEventHandler* handler, int fd) override {
        handlers[handler] = fd;
        return vst::kResultOk;
    }
    vst::tresult unregisterEventHandler(vst::IEventHandler* handler) override {
        handlers.erase(handler);
        return vst::kResultOk;
    }
    vst::tresult registerTimer(vst::ITimerHandler* handler, std::uint64_t) override {
        timers.push_back(handler);
        return vst::kResultOk;
    }
    vst::tresult unregisterTimer(vst::ITimerHandler* handler) override {
        std::erase(timers, handler);
        return vst::kResultOk;
    }
    void fire() {
        for (auto* timer : std::vector(timers)) timer->onTimer();
        for (auto& [handler, fd] : std::map(handlers)) handler->onFDIsSet(fd);
    }
};

struct CountingUsage final : zandrel_vocrest_ui::usage::Service {
    int opened = 0, closed = 0;
    void activity() override {}
    void count_command(std::string_view) override {}
    void count_command_failure(std::string_view, zandrel_vocrest_ui::usage::FailureKind) override {}
    void editor_opened() override { ++opened; }
    void editor_closed() override { ++closed; }
    void set_user_enabled(bool) override {}
    zandrel_vocrest_ui::usage::FailureKind kind_from_message(std::string_view) override {
        return zandrel_vocrest_ui::usage::FailureKind::internal;
    }
    bool is_cancel(std::string_view) override { return false; }
};

View* new_view() { return new View(std::make_shared<zandrel_vocrest_engine::Shared>(48000), 1200, 760); }

TEST(Vst3View, SizesAndConstraintsKeepTheSmallestEditor) {
    View* view = new_view();
    vst::ViewRect rect{};
    ASSERT_EQ(view->getSize(&rect), vst::kResultOk);
    EXPECT_EQ(rect.right, 1200);
    EXPECT_EQ(rect.bottom, 760);
    vst::ViewRect small{0, 0, 100, 100};
    EXPECT_EQ(view->onSize(&small), vst::kResultOk);
    ASSERT_EQ(view->getSize(&rect), vst::kResultOk);
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, 300);
    vst::ViewRect asked{10, 20, 200, 900};
    EXPECT_EQ(view->checkSizeConstraint(&asked), vst::kResultOk);
    EXPECT_EQ(asked.right, 410);
    EXPECT_EQ(asked.bottom, 900);
    vst::ViewRect far{0x7FFFFF00, 0, 0, 0};
    view->checkSizeConstraint(&far);
    EXPECT_EQ(far.right, 0x7FFFFFFF);
    EXPECT_EQ(view->getSize(nullptr), vst::kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), vst::kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), vst::kResultOk);
    EXPECT_EQ(view->canResize(), vst::kResultOk);
    EXPECT_EQ(view->onWheel(1.0f), vst::kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), vst::kResultFalse);

    for (const char* type : {"HWND", "NSView", "X11EmbedWindowIDs", ""}) {
        EXPECT_EQ(view->isPlatformTypeSupported(type), vst::kResultFalse) << type;
    }
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst::kResultOk);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), vst::kResultFalse);
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), vst::kInvalidArgument);
    EXPECT_EQ(view->release(), 0u);
}

class Vst3ViewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start (install it with scripts/install-deps)";
        ::setenv("DISPLAY", server_.display().c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("ZANDREL_VOCREST_PREFS", "/nonexistent/zandrel-vocrest-test/preferences.json", 1);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1300, 900, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        zandrel_vocrest_ui::usage::set_current(usage_);
    }
    void TearDown() override {
        zandrel_vocrest_ui::usage::set_current(nullptr);
        if (display_) XCloseDisplay(display_);
    }
    std::size_t child_count() {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        XSync(display_, False);
        XQueryTree(display_, parent_, &root, &parent, &list, &count);
        if (list) XFree(list);
        return count;
    }
    void* parent_handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent_)); }

    zandrel_vocrest_testing::XServer server_;
    Display* display_ = nullptr;
    Window parent_ = 0;
    std::shared_ptr<CountingUsage> usage_ = std::make_shared<CountingUsage>();
};

TEST_F(Vst3ViewWindow, AttachedOpensTheEditorInsideTheHostWindowAndTheRunLoopDrawsIt) {
    HostFrame frame;
    View* view = new_view();
    vst::ViewRect size{0, 0, 900, 600};
    view->onSize(&size);   // before the window: used when it opens
    EXPECT_EQ(view->setFrame(&frame), vst::kResultOk);
    ASSERT_EQ(view->attached(parent_handle(), "X11EmbedWindowID"), vst::kResultOk);
    ASSERT_NE(view->window(), nullptr);
    EXPECT_EQ(child_count(), 1u);
    EXPECT_EQ(usage_->opened, 1);
    ASSERT_EQ(frame.timers.size(), 1u);
    ASSERT_EQ(frame.handlers.size(), 1u);
    EXPECT_EQ(frame.handlers.begin()->second, view->window()->connection_fd());
    XWindowAttributes a{};
    XGetWindowAttributes(display_, view->window()->window_id(), &a);
    EXPECT_EQ(a.width, 900);
    EXPECT_EQ(a.height, 600);

    const auto before = zandrel_vocrest_plugin_gui::Gui::frame_count();
    for (int i = 0; i < 40 && zandrel_vocrest_plugin_gui::Gui::frame_count() < before + 2; ++i) {
        frame.fire();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(zandrel_vocrest_plugin_gui::Gui::frame_count(), before + 2);

    // Attached again without removed: the first window is closed, one stays open.
    ASSERT_EQ(view->attached(parent_handle(), "X11EmbedWindowID"), vst::kResultOk);
    EXPECT_EQ(child_count(), 1u);
    EXPECT_EQ(usage_->opened, 2);
    EXPECT_EQ(usage_->closed, 1);
    EXPECT_EQ(frame.timers.size(), 1u);

    EXPECT_EQ(view->removed(), vst::kResultOk);
    EXPECT_EQ(child_count(), 0u);
    EXPECT_EQ(usage_->closed, 2);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.handlers.empty());
    EXPECT_EQ(view->removed(), vst::kResultOk);   // nothing open: nothing more recorded
    EXPECT_EQ(usage_->closed, 2);
    view->release();
}

TEST_F(Vst3ViewWindow, AWindowThatCannotOpenAnswersFalseAndKeepsTheOpenOne) {
    HostFrame frame;
    View* view = new_view();
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(parent_handle(), "X11EmbedWindowID"), vst::kResultOk);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x7ffffff0}), "X11EmbedWindowID"), vst::kResultFalse);
    EXPECT_EQ(view->attached(parent_handle(), "NSView"), vst::kResultFalse);
    EXPECT_NE(view->window(), nullptr);
    EXPECT_EQ(child_count(), 1u);
    view->release();   // the last reference closes the window
    EXPECT_EQ(child_count(), 0u);
    EXPECT_TRUE(frame.timers.empty());
}

}  // namespace
