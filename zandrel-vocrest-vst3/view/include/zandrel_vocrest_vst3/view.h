// The plug-in's editor view. On Linux a host embeds plug-in editors through an X11 window id
// and drives them from its own run loop: the view asks the host's frame for its run loop and
// registers a timer (frames) and the X connection (input) with it, because a plug-in has no
// main loop of its own. The host calls every operation on its UI thread ([main thread]) except
// the reference counting ([any thread]).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "zandrel_vocrest_plugin/instance.h"
#include "zandrel_vocrest_vst3/abi.h"

namespace zandrel_vocrest_plugin_gui {
class EditorWindow;
}

namespace zandrel_vocrest_vst3 {

/// How often the host's run loop ticks the open window.
inline constexpr std::chrono::milliseconds view_tick{16};

/// What the plug-in lends its view so the host hears of edits on its UI thread: VST 3 hosts
/// expect their component handler to be called there, and on Linux the view's run loop is the
/// way to reach that thread.
struct EditNotices {
    /// +1 when the view's timer starts running in the host's run loop, -1 when it stops.
    std::function<void(int)> ticking;
    /// Tells the host of the edits not yet told (called in the run loop, and once as the timer stops).
    std::function<void()> flush;
};

class View final : public abi::IPlugView {
public:
    /// The document the instance is bound to, asked each time the view is attached (null: the
    /// editor edits the instance's own session).
    using DocumentSource = std::function<std::shared_ptr<zandrel_vocrest_plugin::EditedDocument>()>;

    /// [main thread] A view of the editor behind `link`, `size` points until the host sizes it
    /// (then never below the least editor size); its run loop tells the host of edits through
    /// `notices` while it ticks.
    View(zandrel_vocrest_plugin::EditorLink link, DocumentSource document, zandrel_vocrest_plugin::EditorSize size,
         EditNotices notices = {});
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // FUnknown
    abi::tresult queryInterface(const abi::TUID iid, void** obj) override;                        // [any thread]
    std::uint32_t addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }   // [any thread]
    std::uint32_t release() override;                                                             // [any thread]

    // IPlugView
    abi::tresult isPlatformTypeSupported(abi::FIDString type) override;                           // [main thread]
    abi::tresult attached(void* parent, abi::FIDString type) override;                            // [main thread]
    abi::tresult removed() override;                                                              // [main thread]
    abi::tresult onWheel(float) override { return abi::kResultFalse; }                            // [main thread]
    abi::tresult onKeyDown(abi::char16, std::int16_t, std::int16_t) override { return abi::kResultFalse; }   // [main thread]
    abi::tresult onKeyUp(abi::char16, std::int16_t, std::int16_t) override { return abi::kResultFalse; }     // [main thread]
    abi::tresult getSize(abi::ViewRect* size) override;                                           // [main thread]
    abi::tresult onSize(abi::ViewRect* size) override;                                            // [main thread]
    abi::tresult onFocus(abi::TBool) override { return abi::kResultOk; }                          // [main thread]
    /// [main thread] Keeps the host's frame: its run loop ticks the window.
    abi::tresult setFrame(abi::IPlugFrame* frame) override;
    abi::tresult canResize() override { return abi::kResultOk; }                                  // [main thread]
    abi::tresult checkSizeConstraint(abi::ViewRect* rect) override;                               // [main thread]

    /// [main thread] The open window, or null.
    zandrel_vocrest_plugin_gui::EditorWindow* window() { return window_.get(); }

private:
    // The view's handlers in the host's run loop; their references are the view's own.
    class Timer final : public abi::ITimerHandler {
    public:
        explicit Timer(View& view) : view_(view) {}
        abi::tresult queryInterface(const abi::TUID iid, void** obj) override;
        std::uint32_t addRef() override { return view_.addRef(); }
        std::uint32_t release() override { return view_.release(); }
        void onTimer() override { view_.tick(); }

    private:
        View& view_;
    };
    class Input final : public abi::IEventHandler {
    public:
        explicit Input(View& view) : view_(view) {}
        abi::tresult queryInterface(const abi::TUID iid, void** obj) override;
        std::uint32_t addRef() override { return view_.addRef(); }
        std::uint32_t release() override { return view_.release(); }
        void onFDIsSet(int) override { view_.tick(); }

    private:
        View& view_;
    };

    void tick() noexcept;
    void start_ticks();
    void stop_ticks();
    void close_window();

    std::atomic<std::uint32_t> refs_{1};
    zandrel_vocrest_plugin::EditorLink link_;
    DocumentSource document_;
    EditNotices notices_;
    std::unique_ptr<zandrel_vocrest_plugin_gui::EditorWindow> window_;
    std::uint32_t width_;
    std::uint32_t height_;
    abi::IPlugFrame* frame_ = nullptr;
    abi::IRunLoop* run_loop_ = nullptr;   // while the window is registered with it
    bool telling_ = false;                // the timer runs in the run loop and tells of edits
    Timer timer_{*this};
    Input input_{*this};
};

}  // namespace zandrel_vocrest_vst3
