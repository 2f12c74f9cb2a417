// A host that hands calls made off its UI thread over to that thread and waits for it, while
// that thread releases the plug-in: the host is told of a remote edit on its UI thread (from
// its run loop with the editor open, at its next call without), and the release does not wait
// for the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "host_frame.h"
#include "test_host.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_testing/editor_host_fixture.h"
#include "zandrel_vocrest_testing/gl_driver_leaks.h"

namespace {

namespace vst = zandrel_vocrest_vst3::abi;
using namespace std::chrono_literals;
using zandrel_vocrest_vst3::test::HostFrame;
using zandrel_vocrest_vst3::test::MadePlugin;

class WaitingHandler final : public vst::IComponentHandler {
public:
    vst::tresult queryInterface(const vst::TUID id, void** obj) override {
        if (vst::same_uid(id, vst::IComponentHandler2_iid)) {
            *obj = &second_;
        } else if (vst::same_uid(id, vst::FUnknown_iid) || vst::same_uid(id, vst::IComponentHandler_iid)) {
            *obj = this;
        } else {
            *obj = nullptr;
            return vst::kNoInterface;
        }
        addRef();
        return vst::kResultOk;
    }
    std::uint32_t addRef() override { return ++refs; }
    std::uint32_t release() override { return --refs; }
    vst::tresult beginEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult performEdit(vst::ParamID, vst::ParamValue) override { return vst::kResultOk; }
    vst::tresult endEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult restartComponent(std::int32_t) override {
        told();
        return vst::kResultOk;
    }

    /// The UI thread is free again: a call waiting for it returns.
    void free_ui() {
        std::lock_guard lock(mutex_);
        ui_free_ = true;
        freed_.notify_all();
    }

    std::atomic<std::uint32_t> refs{1};
    std::atomic<int> told_on_ui{0};
    std::atomic<int> told_elsewhere{0};

private:
    void told() {
        if (std::this_thread::get_id() == ui_) {
            ++told_on_ui;
            return;
        }
        ++told_elsewhere;
        std::unique_lock lock(mutex_);
        freed_.wait_for(lock, 10s, [&] { return ui_free_; });
    }

    class Second final : public vst::IComponentHandler2 {
    public:
        explicit Second(WaitingHandler& owner) : owner_(owner) {}
        vst::tresult queryInterface(const vst::TUID id, void** obj) override { return owner_.queryInterface(id, obj); }
        std::uint32_t addRef() override { return owner_.addRef(); }
        std::uint32_t release() override { return owner_.release(); }
        vst::tresult setDirty(vst::TBool) override {
            owner_.told();
            return vst::kResultOk;
        }
        vst::tresult requestOpenEditor(vst::FIDString) override { return vst::kResultOk; }
        vst::tresult startGroupEdit() override { return vst::kResultOk; }
        vst::tresult finishGroupEdit() override { return vst::kResultOk; }

    private:
        WaitingHandler& owner_;
    };

    const std::thread::id ui_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable freed_;
    bool ui_free_ = false;
    Second second_{*this};
};

using Vst3PluginWithItsEditor = zandrel_vocrest_plugin_gui::test::EditorHostTest;

/// A remote edit sent on a thread of its own; `answered` once its answer came back.
struct RemoteEdit {
    std::atomic<bool> answered{false};
    std::thread thread;

    RemoteEdit() {
        const auto entry = zandrel_vocrest_commands::instance::find("any");
        EXPECT_TRUE(entry) << entry.error().text();
        if (!entry) return;
        thread = std::thread([this, entry = *entry] {
            EXPECT_TRUE(zandrel_vocrest_commands::instance::send(entry, "track.new", zandrel_vocrest_json::Value::object()));
            answered = true;
        });
    }
    ~RemoteEdit() {
        if (thread.joinable()) thread.join();
    }
    /// Waits for the answer (for at most 5 s).
    bool wait() {
        for (int i = 0; i < 500 && !answered; ++i) std::this_thread::sleep_for(10ms);
        return answered.load();
    }
};

// Without a view, the usual state of a plug-in in a session: the command thread leaves the
// notice pending, the host's next call on its UI thread tells it there, and a release with an
// edit not yet told does not wait for the host.
TEST(Vst3PluginWithoutAView, AHostThatWaitsForItsUiThreadHearsOfARemoteEditAtItsNextCallThere) {
    WaitingHandler handler;
    {
        auto made = std::make_unique<MadePlugin>();
        ASSERT_EQ(made->component->initialize(nullptr), vst::kResultOk);
        auto* controller = made->as<vst::IEditController>(vst::IEditController_iid);
        ASSERT_EQ(controller->setComponentHandler(&handler), vst::kResultOk);
        {
            RemoteEdit edit;
            ASSERT_TRUE(edit.wait()) << "the command thread waits in the host";
        }
        EXPECT_EQ(handler.told_on_ui.load(), 0);
        ASSERT_EQ(made->component->setActive(1), vst::kResultOk);
        EXPECT_EQ(handler.told_on_ui.load(), 1);
        ASSERT_EQ(made->component->setActive(0), vst::kResultOk);
        EXPECT_EQ(handler.told_on_ui.load(), 1) << "told twice";

        // Released with an edit pending: nothing is told, and nothing waits.
        RemoteEdit pending;
        ASSERT_TRUE(pending.wait());
        made.reset();
    }
    handler.free_ui();
    EXPECT_EQ(handler.told_elsewhere.load(), 0);
    EXPECT_EQ(handler.told_on_ui.load(), 1);
    EXPECT_EQ(handler.refs.load(), 1u);
}

TEST_F(Vst3PluginWithItsEditor, AHostThatWaitsForItsUiThreadHearsOfARemoteEditThereAndReleasesThePluginAtOnce) {
    WaitingHandler handler;
    auto made = std::make_unique<MadePlugin>();
    ASSERT_EQ(made->component->initialize(nullptr), vst::kResultOk);
    auto* controller = made->as<vst::IEditController>(vst::IEditController_iid);
    ASSERT_EQ(controller->setComponentHandler(&handler), vst::kResultOk);
    vst::IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    HostFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);

    const auto entry = zandrel_vocrest_commands::instance::find("any");
    ASSERT_TRUE(entry) << entry.error().text();
    std::atomic<bool> answered{false};
    std::thread remote([&] {
        EXPECT_TRUE(zandrel_vocrest_commands::instance::send(*entry, "track.new", zandrel_vocrest_json::Value::object()));
        answered = true;
    });
    for (int i = 0; i < 500 && !answered; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(answered.load());
    frame.turn();
    EXPECT_EQ(handler.told_on_ui.load(), 1);
    EXPECT_EQ(view->removed(), vst::kResultOk);
    view->release();

    const auto start = std::chrono::steady_clock::now();
    made.reset();
    const auto release = std::chrono::steady_clock::now() - start;
    handler.free_ui();
    remote.join();
    EXPECT_LT(release, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(release).count() << " ms";
    EXPECT_EQ(handler.told_elsewhere.load(), 0);
    EXPECT_EQ(handler.refs.load(), 1u);
}

// An edit the view's timer has not told when the view is removed is told once as the timer
// stops; a run loop that refuses the timer leaves edits made on the UI thread told where they
// are made, and remote ones at the host's next call there.
TEST_F(Vst3PluginWithItsEditor, EditsReachTheHostOnceWhetherTheViewsTimerRunsOrIsRefused) {
    for (const bool refused : {false, true}) {
        WaitingHandler handler;
        {
            auto made = std::make_unique<MadePlugin>();
            ASSERT_EQ(made->component->initialize(nullptr), vst::kResultOk);
            auto* controller = made->as<vst::IEditController>(vst::IEditController_iid);
            ASSERT_EQ(controller->setComponentHandler(&handler), vst::kResultOk);
            vst::IPlugView* view = controller->createView("editor");
            ASSERT_NE(view, nullptr);
            HostFrame frame;
            frame.refuse_timers = refused;
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(host_.handle(), "X11EmbedWindowID"), vst::kResultOk);
            ASSERT_EQ(frame.timers.size(), refused ? 0u : 1u);
            if (refused) {
                ASSERT_TRUE(made->shared()->execute("track.new", zandrel_vocrest_json::Value::object()));
                EXPECT_EQ(handler.told_on_ui.load(), 1) << "an edit on the UI thread waits for a timer that never runs";
            }
            {
                RemoteEdit edit;
                ASSERT_TRUE(edit.wait());
            }
            EXPECT_EQ(handler.told_on_ui.load(), refused ? 1 : 0) << "refused=" << refused;
            if (refused) {
                ASSERT_EQ(made->component->setActive(1), vst::kResultOk);
                EXPECT_EQ(handler.told_on_ui.load(), 2);
            }
            EXPECT_EQ(view->removed(), vst::kResultOk);
            EXPECT_EQ(handler.told_on_ui.load(), refused ? 2 : 1) << "refused=" << refused;
            ASSERT_EQ(made->component->setActive(0), vst::kResultOk);
            EXPECT_EQ(handler.told_on_ui.load(), refused ? 2 : 1) << "refused=" << refused << ": told twice";
            view->release();
        }
        handler.free_ui();
        EXPECT_EQ(handler.told_elsewhere.load(), 0) << "refused=" << refused;
    }
}

}  // namespace
