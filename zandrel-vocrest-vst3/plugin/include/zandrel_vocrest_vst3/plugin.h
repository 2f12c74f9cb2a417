// The VST 3 face of the plug-in: the factory with its two classes, the plug-in object (at once
// component, audio processor, edit controller without parameters, channel-context listener and
// ARA entry point) over one format-neutral plug-in instance, and ARA's main factory object.
// Each call is translated to the instance; the host's component handler hears of every change
// to the instance's document.
//
// Each entry point names the thread the host calls it on: [main thread] (the host's UI
// thread), [audio thread, no allocation] (its processing thread) or [any thread].
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "zandrel_vocrest_plugin/instance.h"
#include "zandrel_vocrest_vst3/abi.h"
#include "zandrel_vocrest_vst3/process.h"

namespace zandrel_vocrest_vst3 {

inline constexpr std::string_view sdk_version = "VST 3.7.0";
inline constexpr std::string_view audio_module_subcategories = "Fx|Pitch Shift";
/// Process-context fields the processor reads: project time in musical units, the cycle, the
/// tempo and the transport state.
inline constexpr std::uint32_t context_requirements =
    abi::kNeedProjectTimeMusic | abi::kNeedCycleMusic | abi::kNeedTempo | abi::kNeedTransportState;
static_assert(context_requirements == 0x454);

inline constexpr std::uint8_t audio_module_class = 0x01;
inline constexpr std::uint8_t ara_factory_class = 0x02;
/// The class identifier of class number `number`: "KWOBEL", 0, the number, then 8 fixed bytes.
abi::Uid class_id(std::uint8_t number);
/// The class number of a class identifier, or 0 when it is neither of ours.
std::uint8_t class_number(const void* cid);

/// Reference counting of one COM-style object: starts at 1 (the creator's reference).
class RefCount {
public:
    std::uint32_t add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    /// The count after the release; the caller deletes the object at 0.
    std::uint32_t drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<std::uint32_t> count_{1};
};

class Factory final : public abi::IPluginFactory2 {
public:
    abi::tresult queryInterface(const abi::TUID iid, void** obj) override;   // [any thread]
    std::uint32_t addRef() override { return refs_.add(); }                 // [any thread]
    std::uint32_t release() override;                                        // [any thread]

    abi::tresult getFactoryInfo(abi::PFactoryInfo* info) override;                              // [main thread]
    std::int32_t countClasses() override { return 2; }                                          // [main thread]
    abi::tresult getClassInfo(std::int32_t index, abi::PClassInfo* info) override;              // [main thread]
    abi::tresult createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) override;   // [main thread]
    abi::tresult getClassInfo2(std::int32_t index, abi::PClassInfo2* info) override;            // [main thread]

private:
    RefCount refs_;
};

/// The ARA factory record as the VST 3 interfaces hand it out.
const abi::AraFactory* ara_factory() noexcept;

/// ARA's main factory class: `getFactory` answers the ARA component's factory record.
class AraMainFactory final : public abi::AraIMainFactory {
public:
    abi::tresult queryInterface(const abi::TUID iid, void** obj) override;   // [any thread]
    std::uint32_t addRef() override { return refs_.add(); }                 // [any thread]
    std::uint32_t release() override;                                        // [any thread]
    const abi::AraFactory* getFactory() override { return ara_factory(); }  // [main thread]

private:
    RefCount refs_;
};

namespace detail {

// The component's and the controller's state operations share names and signatures; each
// face answers for its own interface.
template <typename Owner>
class ComponentFace : public abi::IComponent {
public:
    // [main thread]
    abi::tresult setState(abi::IBStream* state) override { return static_cast<Owner*>(this)->set_component_state(state); }
    // [main thread]
    abi::tresult getState(abi::IBStream* state) override { return static_cast<Owner*>(this)->get_component_state(state); }
};

class ControllerFace : public abi::IEditController {
public:
    abi::tresult setComponentState(abi::IBStream*) override { return abi::kResultOk; }   // [main thread]
    abi::tresult setState(abi::IBStream*) override { return abi::kResultOk; }            // [main thread]
    abi::tresult getState(abi::IBStream*) override { return abi::kResultOk; }            // [main thread]
};

}  // namespace detail

class Plugin final : public detail::ComponentFace<Plugin>,
                     public abi::IAudioProcessor,
                     public abi::IProcessContextRequirements,
                     public detail::ControllerFace,
                     public abi::IInfoListener,
                     public abi::AraIPlugInEntryPoint,
                     public abi::AraIPlugInEntryPoint2 {
public:
    /// [main thread] A plug-in over `instance`; the host's component handler is told of its edits.
    explicit Plugin(std::unique_ptr<zandrel_vocrest_plugin::Instance> instance);
    /// [main thread] Releases the component handler, then the instance (its release sequence:
    /// stop, join the worker, join the command server, unbind, report the instance destroyed).
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    /// [main thread] A new plug-in at 48000 Hz with one reference, registered with usage
    /// statistics, or null when the engine cannot be made.
    static Plugin* create() noexcept;

    // FUnknown (one implementation for every interface)
    abi::tresult queryInterface(const abi::TUID iid, void** obj) override;   // [any thread]
    std::uint32_t addRef() override { return refs_.add(); }                 // [any thread]
    /// [any thread] The last release (the host's, on its UI thread) deletes the plug-in.
    std::uint32_t release() override;

    // IPluginBase (component and controller alike)
    abi::tresult initialize(abi::FUnknown* context) override;              // [main thread]
    abi::tresult terminate() override { return abi::kResultOk; }           // [main thread]

    // IComponent
    abi::tresult getControllerClassId(abi::TUID) override { return abi::kResultFalse; }   // [main thread]
    abi::tresult setIoMode(std::int32_t) override { return abi::kResultOk; }              // [main thread]
    std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override;                // [main thread]
    /// [main thread] The one audio bus each way, with the channels of its accepted arrangement.
    abi::tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, abi::BusInfo* bus) override;
    // [main thread]
    abi::tresult getRoutingInfo(abi::RoutingInfo&, abi::RoutingInfo&) override { return abi::kNotImplemented; }
    // [main thread]
    abi::tresult activateBus(std::int32_t, std::int32_t, std::int32_t, abi::TBool) override { return abi::kResultOk; }
    abi::tresult setActive(abi::TBool state) override;                     // [main thread]
    abi::tresult set_component_state(abi::IBStream* stream);               // [main thread]
    abi::tresult get_component_state(abi::IBStream* stream);               // [main thread]

    // IAudioProcessor
    /// [main thread] Mono or stereo each way, at most one input and exactly one output; what is
    /// accepted is kept (a missing input or output keeps its arrangement), a refusal keeps both.
    abi::tresult setBusArrangements(abi::SpeakerArrangement* inputs, std::int32_t numIns, abi::SpeakerArrangement* outputs,
                                    std::int32_t numOuts) override;
    /// [main thread] The arrangement last accepted for the bus (stereo before any).
    abi::tresult getBusArrangement(std::int32_t dir, std::int32_t index, abi::SpeakerArrangement* arr) override;
    abi::tresult canProcessSampleSize(std::int32_t size) override;         // [main thread]
    std::uint32_t getLatencySamples() override { return 0; }               // [main thread]
    abi::tresult setupProcessing(abi::ProcessSetup* setup) override;       // [main thread]
    /// [any thread] Hosts call it on their UI thread or on the processing thread; it does nothing.
    abi::tresult setProcessing(abi::TBool) override { return abi::kResultOk; }
    abi::tresult process(abi::ProcessData* data) override;                 // [audio thread, no allocation]
    std::uint32_t getTailSamples() override { return 0; }                  // [main thread]

    // IProcessContextRequirements
    std::uint32_t getProcessContextRequirements() override { return context_requirements; }   // [main thread]

    // IEditController
    std::int32_t getParameterCount() override { return 0; }                                            // [main thread]
    abi::tresult getParameterInfo(std::int32_t, abi::ParameterInfo&) override { return abi::kInvalidArgument; }   // [main thread]
    // [main thread]
    abi::tresult getParamStringByValue(abi::ParamID, abi::ParamValue, abi::String128) override { return abi::kInvalidArgument; }
    // [main thread]
    abi::tresult getParamValueByString(abi::ParamID, abi::char16*, abi::ParamValue&) override { return abi::kInvalidArgument; }
    abi::ParamValue normalizedParamToPlain(abi::ParamID, abi::ParamValue value) override { return value; }   // [main thread]
    abi::ParamValue plainParamToNormalized(abi::ParamID, abi::ParamValue value) override { return value; }   // [main thread]
    abi::ParamValue getParamNormalized(abi::ParamID) override { return 0.0; }                                // [main thread]
    abi::tresult setParamNormalized(abi::ParamID, abi::ParamValue) override { return abi::kInvalidArgument; }   // [main thread]
    /// [main thread] Keeps `handler` (with a reference; null lets the kept one go): each edit to
    /// the document then calls its `setDirty(true)` where it offers IComponentHandler2, else
    /// `restartComponent` with the parameter-values flag, holding no lock of ours, and only on
    /// the host's UI thread (that of its last initialize, setComponentHandler or createView):
    /// from the host's run loop while a view ticks there; else where the edit is made when it
    /// is made there, and otherwise at the start of the host's next call on that thread
    /// (initialize, setActive, setupProcessing, getState, setState, the bus questions,
    /// createView, setChannelContextInfos).
    abi::tresult setComponentHandler(abi::IComponentHandler* handler) override;
    /// [main thread] "editor": a view of the instance's editor at the instance's editor size.
    abi::IPlugView* createView(abi::FIDString name) override;

    // IInfoListener
    /// [main thread] The host's channel name becomes the instance's host track name.
    abi::tresult setChannelContextInfos(abi::IAttributeList* list) override;

    // ARA entry points: the instance binds once to a live document controller of ours.
    const abi::AraFactory* getFactory() override { return ara_factory(); }   // [main thread]
    // [main thread]
    const abi::AraPlugInExtensionInstance* bindToDocumentController(abi::AraDocumentControllerRef controller) override;
    // [main thread]
    const abi::AraPlugInExtensionInstance* bindToDocumentControllerWithRoles(abi::AraDocumentControllerRef controller,
                                                                             abi::AraPlugInInstanceRoleFlags known,
                                                                             abi::AraPlugInInstanceRoleFlags assigned) override;
    /// [any thread] The plug-in instance the calls are translated to.
    const zandrel_vocrest_plugin::Instance& instance() const { return *instance_; }
    /// [any thread] True once `initialize` has started the worker.
    bool started();
    /// [any thread] True while a command server runs for the instance.
    bool serving();

private:
    // Marks one host call documented as a UI-thread call: made on the UI thread, an edit not
    // yet told is told first.
    struct UiCall {
        explicit UiCall(Plugin& plugin) noexcept;
    };
    // Keeps the calling thread as the host's UI thread (the calls no host makes elsewhere:
    // initialize, setComponentHandler, createView).
    void keep_ui_thread() noexcept;
    // True on the host's UI thread.
    bool on_ui_thread() const noexcept;
    // Tells the host of the edits not yet told, when no view's timer does and this is the UI thread.
    void tell_pending() noexcept;
    // Tells the kept component handler that the state changed, outside the handler lock.
    void tell_handler() noexcept;

    RefCount refs_;
    std::unique_ptr<zandrel_vocrest_plugin::Instance> instance_;
    std::mutex handler_mutex_;
    abi::IComponentHandler* handler_ = nullptr;   // one reference held while kept
    // The main input's and output's arrangements, as last accepted.
    abi::SpeakerArrangement arrangements_[2] = {abi::kStereo, abi::kStereo};
    std::atomic<int> views_ticking_{0};   // views whose timer runs in the host's run loop
    std::atomic<std::thread::id> ui_thread_{std::this_thread::get_id()};   // the host's UI thread
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);   // expires with the plug-in
};

}  // namespace zandrel_vocrest_vst3
