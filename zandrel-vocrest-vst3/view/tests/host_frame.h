// A host's frame with its run loop, as the tests play the host: it records the timers and the
// watched file descriptors the plug-in registers and fires them when the test turns the loop.
// A loop that refuses timers answers false to each and keeps none.
#pragma once

#include <map>
#include <vector>

#include "zandrel_vocrest_vst3/abi.h"

namespace zandrel_vocrest_vst3::test {

class HostFrame final : public abi::IPlugFrame, public abi::IRunLoop {
public:
    std::vector<abi::ITimerHandler*> timers;
    std::map<abi::IEventHandler*, int> handlers;
    bool refuse_timers = false;

    abi::tresult queryInterface(const abi::TUID iid, void** obj) override {
        *obj = abi::same_uid(iid, abi::IRunLoop_iid) ? static_cast<abi::IRunLoop*>(this) : nullptr;
        return *obj != nullptr ? abi::kResultOk : abi::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    abi::tresult resizeView(abi::IPlugView*, abi::ViewRect*) override { return abi::kResultOk; }
    abi::tresult registerEventHandler(abi::IEventHandler* handler, int fd) override {
        handlers[handler] = fd;
        return abi::kResultOk;
    }
    abi::tresult unregisterEventHandler(abi::IEventHandler* handler) override {
        handlers.erase(handler);
        return abi::kResultOk;
    }
    abi::tresult registerTimer(abi::ITimerHandler* handler, std::uint64_t) override {
        if (refuse_timers) return abi::kResultFalse;
        timers.push_back(handler);
        return abi::kResultOk;
    }
    abi::tresult unregisterTimer(abi::ITimerHandler* handler) override {
        std::erase(timers, handler);
        return abi::kResultOk;
    }
    /// One turn of the loop: every timer, then every watched descriptor.
    void turn() {
        for (auto* timer : std::vector(timers)) timer->onTimer();
        for (auto& [handler, fd] : std::map(handlers)) handler->onFDIsSet(fd);
    }
};

}  // namespace zandrel_vocrest_vst3::test
