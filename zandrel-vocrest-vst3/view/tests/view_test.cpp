// The editor view as a host drives it on Linux: sized before and after it is attached, attached
// inside an X window of the host's on a virtual X server, ticked from the host's run loop.
#include "zandrel_vocrest_vst3/view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host_frame.h"
#include "zandrel_vocrest_plugin_gui/editor_window.h"
#include "zandrel_vocrest_testing/editor_host_fixture.h"

#include "zandrel_vocrest_testing/gl_driver_leaks.h"

namespace {

namespace vst = zandrel_vocrest_vst3::abi;
using zandrel_vocrest_vst3::View;
using zandrel_vocrest_vst3::test::HostFrame;

// The editor link of an instance of its own: the view keeps the engine state past the instance.
zandrel_vocrest_plugin::EditorLink new_link() {
    return zandrel_vocrest_plugin::Instance::create(zandrel_vocrest_plugin::FrontEnd::vst3, nullptr, nullptr)->editor_link();
}

// The count starts at 1, so the caller owns the view and ends it with release. The null document
// source makes the editor use the instance's own session.
View* new_view() { return new View(new_link(), nullptr, zandrel_vocrest_plugin::default_editor_size); }

// No frame or window is involved: this covers the size arithmetic and the answers to bad
// arguments, and the null parent is turned down before anything is opened.
TEST(Vst3View, SizesAndConstraintsKeepTheSmallestEditor) {
    View* view = new_view();
    vst::ViewRect rect{};
    ASSERT_EQ(view->getSize(&rect), vst::kResultOk);
    EXPECT_EQ(rect.right, 1200);
    EXPECT_EQ(rect.bottom, 760);
    // Both sides are under the least size of 400 by 300, so the view keeps that instead.
    vst::ViewRect small{0, 0, 100, 100};
    EXPECT_EQ(view->onSize(&small), vst::kResultOk);
    ASSERT_EQ(view->getSize(&rect), vst::kResultOk);
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, 300);
    // Width is 190, so right moves to 10 + 400 = 410. The bottom needs at least 20 + 300 = 320 and
    // already has 900, so it stays.
    vst::ViewRect asked{10, 20, 200, 900};
    EXPECT_EQ(view->checkSizeConstraint(&asked), vst::kResultOk);
    EXPECT_EQ(asked.right, 410);
    EXPECT_EQ(asked.bottom, 900);
    // 0x7FFFFF00 + 400 passes the 32-bit maximum, so right stops at 0x7FFFFFFF instead of wrapping
    // to a negative number.
    vst::ViewRect far{0x7FFFFF00, 0, 0, 0};
    view->checkSizeConstraint(&far);
    EXPECT_EQ(far.right, 0x7FFFFFFF);
    EXPECT_EQ(view->getSize(nullptr), vst::kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), vst::kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), vst::kResultOk);
    EXPECT_EQ(view->canResize(), vst::kResultOk);
    EXPECT_EQ(view->onWheel(1.0f), vst::kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), vst::kResultFalse);

    // The third name is the supported one with a letter added: the whole string has to match, not
    // just its start.
    for (const char* type : {"HWND", "NSView", "X11EmbedWindowIDs", ""}) {
        EXPECT_EQ(view->isPlatformTypeSupported(type), vst::kResultFalse) << type;
    }
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst::kResultOk);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), vst::kResultFalse);
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), vst::kInvalidArgument);
    // Zero shows that none of the calls above left a reference behind.
    EXPECT_EQ(view->release(), 0u);
}

using Vst3ViewWindow = zandrel_vocrest_plugin_gui::test::EditorHostTest;

TEST_F(Vst3ViewWindow, AttachedOpensTheEditorInsideTheHostWindowAndTheRunLoopDrawsIt) {
    HostFrame frame;
    View* view = new_view();
    vst::ViewRect size{0, 0, 900, 600};
    view->onSize(&size);   // before the window: used when it opens
    // Set before the attach, so the handlers are registered as soon as the window opens.
    EXPECT_EQ(view->setFrame(&frame), vst::kResultOk);
    ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);
    ASSERT_NE(view->window(), nullptr);
    EXPECT_EQ(host_.children().size(), 1u);
    EXPECT_EQ(usage_->opened, 1);
    ASSERT_EQ(frame.timers.size(), 1u);
    ASSERT_EQ(frame.handlers.size(), 1u);
    EXPECT_EQ(frame.handlers.begin()->second, view->window()->connection_fd());
    const auto a = host_.attributes(view->window()->window_id());
    EXPECT_EQ(a.width, 900);
    EXPECT_EQ(a.height, 600);

    // The counter is shared by all editors, so only its growth counts. The loop turns at most 40
    // times with 20 ms between turns, about 0.8 s, and stops early after two new frames.
    const auto before = zandrel_vocrest_plugin_gui::Gui::frame_count();
    for (int i = 0; i < 40 && zandrel_vocrest_plugin_gui::Gui::frame_count() < before + 2; ++i) {
        frame.turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(zandrel_vocrest_plugin_gui::Gui::frame_count(), before + 2);

    // Attached again without removed: the first window is closed, one stays open.
    ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);
    // The second window opens before the first closes, so for a moment there are two; by the time
    // attached returns, one child is left.
    EXPECT_EQ(host_.children().size(), 1u);
    EXPECT_EQ(usage_->opened, 2);
    EXPECT_EQ(usage_->closed, 1);
    // Closing the first window took its timer out of the loop, so the new registration does not
    // add a second one.
    EXPECT_EQ(frame.timers.size(), 1u);

    EXPECT_EQ(view->removed(), vst::kResultOk);
    EXPECT_TRUE(host_.children().empty());
    EXPECT_EQ(usage_->closed, 2);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.handlers.empty());
    EXPECT_EQ(view->removed(), vst::kResultOk);   // nothing open: nothing more recorded
    EXPECT_EQ(usage_->closed, 2);
    view->release();
}

// A bound instance's view asks for its document each time it is attached, and the frames draw
// that document.
TEST_F(Vst3ViewWindow, ABoundViewAsksForItsDocumentAtEachAttachAndDrawsIt) {
    // A minimal document with a session of its own. The edit notice does nothing, as this test
    // looks only at the attach calls and the frames.
    struct Document final : zandrel_vocrest_plugin_gui::EditedDocument {
        zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session> document{
            zandrel_vocrest_commands::Session::make(48000)};
        zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session>& session() override { return document; }
        void edited() override {}
    };
    int asked = 0;
    View* view = new View(
        new_link(),
        [&]() -> std::shared_ptr<zandrel_vocrest_plugin_gui::EditedDocument> {
            ++asked;
            // Each attach gets a fresh document, and the test keeps no pointer to it, so it lives
            // only as long as the editor side holds it.
            return std::make_shared<Document>();
        },
        zandrel_vocrest_plugin::default_editor_size);
    HostFrame frame;
    EXPECT_EQ(view->setFrame(&frame), vst::kResultOk);
    ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);
    ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);
    // One call for each attach; setting the frame asks for none.
    EXPECT_EQ(asked, 2);
    // Counted after the second attach, so the frames waited for come from the window that is still
    // open.
    const auto before = zandrel_vocrest_plugin_gui::Gui::frame_count();
    for (int i = 0; i < 40 && zandrel_vocrest_plugin_gui::Gui::frame_count() < before + 2; ++i) {
        frame.turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(zandrel_vocrest_plugin_gui::Gui::frame_count(), before + 2);
    EXPECT_EQ(view->removed(), vst::kResultOk);
    view->release();
}

// Covers two ways to fail with a window already open: a parent id that names no window, and an
// unsupported type, which is turned down before any open is tried. Neither reaches the step that
// closes the old window.
TEST_F(Vst3ViewWindow, AWindowThatCannotOpenAnswersFalseAndKeepsTheOpenOne) {
    HostFrame frame;
    View* view = new_view();
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x7ffffff0}), "X11EmbedWindowID"), vst::kResultFalse);
    EXPECT_EQ(view->attached(host_.handle(), "NSView"), vst::kResultFalse);
    EXPECT_NE(view->window(), nullptr);
    EXPECT_EQ(host_.children().size(), 1u);
    // Removed is not called here, so the destructor has to close the window and unregister the
    // handlers. The frame is still alive at this point, as the view needs it for that.
    view->release();   // the last reference closes the window
    EXPECT_TRUE(host_.children().empty());
    EXPECT_TRUE(frame.timers.empty());
}

}  // namespace
