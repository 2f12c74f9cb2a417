/*
 * Gives the host its factory, the ARA main factory and the plug-in object, which passes its work
 * on to one Instance. The factory picks the class from a number inside the class ID, and reference
 * counts decide when each object is deleted. initialize, setComponentHandler and createView record
 * their thread as the UI thread. An edit stays pending in the instance until it is told to the
 * host's handler, by the edit notice, by a UiCall at the start of a host call or by the view's
 * flush. Audio blocks go straight to process::run, outside that path.
 */
#include "zandrel_vocrest_vst3/plugin.h"

#include "zandrel_vocrest_ara/binder.h"
#include "zandrel_vocrest_ara/controller.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_engine/trace.h"
#include "zandrel_vocrest_plugin/identity.h"
#include "zandrel_vocrest_plugin/library.h"
#include "zandrel_vocrest_vst3/host_io.h"
#include "zandrel_vocrest_vst3/view.h"

namespace zandrel_vocrest_vst3 {

namespace identity = zandrel_vocrest_plugin::identity;

namespace {

// The last 8 bytes of both class IDs, written by class_id and required by class_number. Hosts find
// a plug-in in saved projects by its class ID, so changing a byte here cuts old projects off from
// it.
constexpr std::uint8_t class_tail[8] = {0x9A, 0x1B, 0x7C, 0x3D, 0x2E, 0x4F, 0x6A, 0x5B};

// The shortest text that reads back as the same double ("48000", "44100.5").
std::string shortest(double value) {
    // The longest such text, as in "-2.2250738585072014e-308", has 24 characters, so to_chars
    // cannot run out of room and its error code is not looked at.
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return std::string(text, end);
}

std::string address_of(const void* object) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

// The cast to the exact interface matters: each base of the object has its own address, and the
// host will use the void pointer as that interface. The added reference belongs to the caller.
template <typename Interface, typename Object>
abi::tresult hand_out(Object* object, void** obj) {
    *obj = static_cast<Interface*>(object);
    object->addRef();
    return abi::kResultOk;
}

abi::tresult no_interface(void** obj) {
    // The out pointer is cleared so that a caller who ignores the result does not use a stale one.
    if (obj != nullptr) *obj = nullptr;
    return abi::kNoInterface;
}

}  // namespace

// Sixteen bytes: six letters, a zero, the class number in byte 7 and the shared tail from byte 8.
abi::Uid class_id(std::uint8_t number) {
    abi::Uid id{'K', 'W', 'O', 'B', 'E', 'L', 0x00, number};
    std::copy(std::begin(class_tail), std::end(class_tail), id.begin() + 8);
    return id;
}

// The reverse of class_id: returns byte 7, or 0 for a null pointer or when any other byte differs.
// cid must point to 16 readable bytes; they are compared as memory, not as a string, because byte
// 6 is zero.
std::uint8_t class_number(const void* cid) {
    if (cid == nullptr) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(cid);
    if (std::memcmp(bytes, "KWOBEL", 6) != 0 || bytes[6] != 0x00) return 0;
    if (bytes[7] != audio_module_class && bytes[7] != ara_factory_class) return 0;
    if (std::memcmp(bytes + 8, class_tail, sizeof class_tail) != 0) return 0;
    return bytes[7];
}

// ---- factory ------------------------------------------------------------------------------

abi::tresult Factory::queryInterface(const abi::TUID iid, void** obj) {
    // One pointer serves all three IDs, since IPluginFactory2 extends IPluginFactory, which
    // extends FUnknown.
    return abi::offer(static_cast<abi::IPluginFactory2*>(this), iid,
                      {abi::FUnknown_iid, abi::IPluginFactory_iid, abi::IPluginFactory2_iid}, obj);
}

std::uint32_t Factory::release() {
    // The count left is held in a local because refs_ goes away with the object before the return.
    const std::uint32_t left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

abi::tresult Factory::getFactoryInfo(abi::PFactoryInfo* info) {
    if (info == nullptr) return abi::kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copy_cstring(identity::vendor, info->vendor, sizeof info->vendor);
    copy_cstring(identity::url, info->url, sizeof info->url);
    copy_cstring(identity::email, info->email, sizeof info->email);
    info->flags = abi::kUnicode;
    return abi::kResultOk;
}

abi::tresult Factory::getClassInfo(std::int32_t index, abi::PClassInfo* info) {
    // Index 0 is the audio module and 1 the ARA main factory. Both carry the same name and differ
    // in class ID and category.
    if ((index != 0 && index != 1) || info == nullptr) return abi::kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    const abi::Uid cid = class_id(index == 0 ? audio_module_class : ara_factory_class);
    std::memcpy(info->cid, cid.data(), cid.size());
    info->cardinality = abi::kManyInstances;
    copy_cstring(index == 0 ? abi::kVstAudioEffectClass : abi::kAraMainFactoryClass, info->category, sizeof info->category);
    copy_cstring(identity::name, info->name, sizeof info->name);
    return abi::kResultOk;
}

abi::tresult Factory::getClassInfo2(std::int32_t index, abi::PClassInfo2* info) {
    if ((index != 0 && index != 1) || info == nullptr) return abi::kInvalidArgument;
    abi::PClassInfo first{};
    // Filling the common fields through getClassInfo keeps the two answers alike. Its result can
    // be ignored, as the index is checked above and the pointer is not null.
    getClassInfo(index, &first);
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, first.cid, sizeof info->cid);
    info->cardinality = first.cardinality;
    std::memcpy(info->category, first.category, sizeof info->category);
    std::memcpy(info->name, first.name, sizeof info->name);
    info->classFlags = 0;
    copy_cstring(index == 0 ? audio_module_subcategories : "", info->subCategories, sizeof info->subCategories);
    copy_cstring(identity::vendor, info->vendor, sizeof info->vendor);
    copy_cstring(identity::version, info->version, sizeof info->version);
    copy_cstring(sdk_version, info->sdkVersion, sizeof info->sdkVersion);
    return abi::kResultOk;
}

abi::tresult Factory::createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) {
    // Once this check has passed, the out pointer is cleared first, so every later failure leaves
    // it null.
    if (obj == nullptr) return abi::kInvalidArgument;
    *obj = nullptr;
    const std::uint8_t number = class_number(cid);
    if (number == 0) return abi::kInvalidArgument;
    abi::FUnknown* object = nullptr;
    if (number == ara_factory_class) {
        object = new (std::nothrow) AraMainFactory();
    } else {
        // Only the plug-in class pins the library, and it does so before the object exists; the
        // ARA factory object does without.
        zandrel_vocrest_plugin::library::pin_library(&trace);
        Plugin* plugin = Plugin::create();
        // Plugin inherits FUnknown through several interfaces, so the conversion has to name one
        // of them; IComponent is also the one queryInterface gives out for FUnknown.
        if (plugin != nullptr) object = static_cast<abi::IComponent*>(plugin);
    }
    if (object == nullptr) return abi::kOutOfMemory;
    // The query adds the caller's reference and the release gives up the creating one, so an
    // object without the wanted interface is destroyed here instead of leaking.
    const abi::tresult result = object->queryInterface(iid, obj);
    object->release();
    return result;
}

const abi::AraFactory* ara_factory() noexcept {
    // The cast copies and converts nothing: the two declarations of the factory struct must keep
    // the same layout.
    return reinterpret_cast<const abi::AraFactory*>(&zandrel_vocrest_ara::factory());
}

abi::tresult AraMainFactory::queryInterface(const abi::TUID iid, void** obj) {
    return abi::offer(static_cast<abi::AraIMainFactory*>(this), iid, {abi::FUnknown_iid, abi::AraIMainFactory_iid}, obj);
}

std::uint32_t AraMainFactory::release() {
    const std::uint32_t left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

// ---- plug-in ------------------------------------------------------------------------------

Plugin::Plugin(std::unique_ptr<zandrel_vocrest_plugin::Instance> instance) : instance_(std::move(instance)) {
    // The notice holds a bare this, so the instance must not outlive the plug-in; the destructor
    // stops and drops it.
    instance_->set_edit_notice([this] {
        // The host is told on its UI thread only: a host may wait in the handler for its UI
        // thread, which may be releasing this plug-in and joining the thread that edited. An
        // edit made elsewhere waits for the view's timer or the host's next call.
        if (on_ui_thread()) tell_pending();
    });
}

// The stored id is atomic because the edit notice may ask from any thread while a host call
// records a new one.
bool Plugin::on_ui_thread() const noexcept { return std::this_thread::get_id() == ui_thread_.load(); }

void Plugin::tell_pending() noexcept {
    // While a view ticks in the host's run loop, its timer tells the host.
    if (views_ticking_.load() > 0 || !on_ui_thread()) return;
    // take_edit comes after the checks on purpose: when one of them returns early, the edit is
    // still pending in the instance for the view's flush or a later UiCall.
    if (instance_->take_edit()) tell_handler();
}

// The constructor does the telling, so a pending edit reaches the host before the surrounding call
// begins its own work.
Plugin::UiCall::UiCall(Plugin& plugin) noexcept { plugin.tell_pending(); }

// The latest caller wins: an edit notice on any other thread then leaves its edit pending.
void Plugin::keep_ui_thread() noexcept { ui_thread_.store(std::this_thread::get_id()); }

// Null stands for any failure, a throwing allocation included, and createInstance reports it as
// kOutOfMemory.
Plugin* Plugin::create() noexcept {
    try {
        auto instance = zandrel_vocrest_plugin::Instance::create(zandrel_vocrest_plugin::FrontEnd::vst3,
                                                                 &zandrel_vocrest_ara::document_binder(), &trace);
        if (!instance) return nullptr;
        instance->join_usage();
        return new Plugin(std::move(instance));
    } catch (const std::exception& error) {
        trace("plugin not created: " + zandrel_vocrest_engine::exception_text(error));
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

Plugin::~Plugin() {
    try {
        host_trace("plugin: drop start");
        // Stopping comes first: until the worker has ended it may still call the edit notice,
        // which reads this object's members.
        instance_->stop();
        host_trace("plugin: worker joined");
        // Gives back the reference held on the host's handler, now that no worker can ask for it.
        setComponentHandler(nullptr);
        // Dropped here, while the other members still exist and inside the try, rather than at its
        // turn in member destruction.
        instance_.reset();
        host_trace("plugin: unbound");
    } catch (...) {
    }
}

abi::tresult Plugin::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) return abi::kInvalidArgument;
    // FUnknown is answered with the IComponent base each time, since COM-style callers compare
    // FUnknown pointers to see whether two interfaces belong to one object.
    if (abi::same_uid(iid, abi::FUnknown_iid) || abi::same_uid(iid, abi::IPluginBase_iid) ||
        abi::same_uid(iid, abi::IComponent_iid)) {
        return hand_out<abi::IComponent>(this, obj);
    }
    if (abi::same_uid(iid, abi::IAudioProcessor_iid)) return hand_out<abi::IAudioProcessor>(this, obj);
    if (abi::same_uid(iid, abi::IProcessContextRequirements_iid)) return hand_out<abi::IProcessContextRequirements>(this, obj);
    if (abi::same_uid(iid, abi::IEditController_iid)) return hand_out<abi::IEditController>(this, obj);
    if (abi::same_uid(iid, abi::IInfoListener_iid)) return hand_out<abi::IInfoListener>(this, obj);
    if (abi::same_uid(iid, abi::AraIPlugInEntryPoint_iid)) return hand_out<abi::AraIPlugInEntryPoint>(this, obj);
    if (abi::same_uid(iid, abi::AraIPlugInEntryPoint2_iid)) return hand_out<abi::AraIPlugInEntryPoint2>(this, obj);
    return no_interface(obj);
}

std::uint32_t Plugin::release() {
    const std::uint32_t left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

abi::tresult Plugin::initialize(abi::FUnknown*) {
    // The thread is recorded before the UiCall, whose check compares against it.
    keep_ui_thread();
    const UiCall ui(*this);
    try {
        // A failed start is traced but not reported: the host gets kResultOk either way.
        instance_->start();
    } catch (const std::exception& error) {
        trace("plugin initialize failed: " + zandrel_vocrest_engine::exception_text(error));
    } catch (...) {
    }
    return abi::kResultOk;
}

bool Plugin::started() { return instance_->started(); }

bool Plugin::serving() { return instance_->serving(); }

// One audio bus in each direction, whichever is asked for, and no buses of other types.
std::int32_t Plugin::getBusCount(std::int32_t type, std::int32_t) { return type == abi::kAudio ? 1 : 0; }

abi::tresult Plugin::getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, abi::BusInfo* bus) {
    const UiCall ui(*this);
    if (type != abi::kAudio || index != 0 || bus == nullptr || (dir != abi::kInput && dir != abi::kOutput)) {
        return abi::kInvalidArgument;
    }
    std::memset(bus, 0, sizeof *bus);
    bus->mediaType = type;
    bus->direction = dir;
    // An arrangement is a bit mask with one bit per speaker, so the bits set are the channels: 1
    // for mono, 2 for stereo. Slot 0 holds the input, slot 1 the output.
    bus->channelCount = std::popcount(arrangements_[dir == abi::kInput ? 0 : 1]);
    // std::size counts char16_t units, as copy_wstring expects; sizeof would double the capacity
    // and allow writes past the field.
    copy_wstring(dir == abi::kInput ? "Input" : "Output", bus->name, std::size(bus->name));
    bus->busType = abi::kMain;
    bus->flags = abi::kDefaultActive;
    return abi::kResultOk;
}

abi::tresult Plugin::setActive(abi::TBool state) {
    const UiCall ui(*this);
    // Activation is only traced; the preparing is done in setupProcessing.
    instance_->trace_activation(state != 0 ? "activate" : "deactivate");
    return abi::kResultOk;
}

// Every way to fail, from a null stream to an exception, ends as kResultFalse, so nothing is
// thrown into the host.
abi::tresult Plugin::set_component_state(abi::IBStream* stream) {
    const UiCall ui(*this);
    if (stream == nullptr) return abi::kResultFalse;
    try {
        const auto bytes = read_stream(*stream);
        // Reached when the stream holds more than the container limit; the instance is not touched
        // then.
        if (!bytes) {
            trace("plugin " + address_of(this) + " setState refused: " + bytes.error().message);
            return abi::kResultFalse;
        }
        trace("plugin " + address_of(this) + " setState " + std::to_string(bytes->size()) + " bytes");
        return instance_->load_state(*bytes) ? abi::kResultOk : abi::kResultFalse;
    } catch (const std::exception& error) {
        trace("plugin setState failed: " + zandrel_vocrest_engine::exception_text(error));
        return abi::kResultFalse;
    } catch (...) {
        return abi::kResultFalse;
    }
}

abi::tresult Plugin::get_component_state(abi::IBStream* stream) {
    const UiCall ui(*this);
    if (stream == nullptr) return abi::kResultFalse;
    try {
        auto bytes = instance_->save_state();
        if (!bytes) return abi::kResultFalse;
        // An empty state is a success with nothing written, unlike a missing one, which is a
        // failure.
        if (bytes->empty()) return abi::kResultOk;
        // When the stream fails midway, the pieces already written stay in it, and only the result
        // tells the host.
        return write_stream(*stream, *bytes) ? abi::kResultOk : abi::kResultFalse;
    } catch (const std::exception& error) {
        trace("plugin getState failed: " + zandrel_vocrest_engine::exception_text(error));
        return abi::kResultFalse;
    } catch (...) {
        return abi::kResultFalse;
    }
}

abi::tresult Plugin::setBusArrangements(abi::SpeakerArrangement* inputs, std::int32_t numIns,
                                        abi::SpeakerArrangement* outputs, std::int32_t numOuts) {
    const UiCall ui(*this);
    const auto supported = [](abi::SpeakerArrangement a) { return a == abi::kMono || a == abi::kStereo; };
    // An input is optional but exactly one output is required.
    if (numIns >= 2 || numOuts != 1) return abi::kResultFalse;
    const bool input_given = numIns == 1 && inputs != nullptr;
    // Both directions are checked before either is stored, so a refused call changes nothing: a
    // stereo input with an unsupported output returns with the old input still in place.
    if (input_given && !supported(inputs[0])) return abi::kResultFalse;
    if (outputs != nullptr && !supported(outputs[0])) return abi::kResultFalse;
    // A direction the host gave no array for keeps its earlier arrangement.
    if (input_given) arrangements_[0] = inputs[0];
    if (outputs != nullptr) arrangements_[1] = outputs[0];
    return abi::kResultOk;
}

abi::tresult Plugin::getBusArrangement(std::int32_t dir, std::int32_t index, abi::SpeakerArrangement* arr) {
    const UiCall ui(*this);
    if (index != 0 || arr == nullptr || (dir != abi::kInput && dir != abi::kOutput)) return abi::kInvalidArgument;
    *arr = arrangements_[dir == abi::kInput ? 0 : 1];
    return abi::kResultOk;
}

abi::tresult Plugin::canProcessSampleSize(std::int32_t size) {
    return size == abi::kSample32 ? abi::kResultOk : abi::kResultFalse;
}

abi::tresult Plugin::setupProcessing(abi::ProcessSetup* given) {
    const UiCall ui(*this);
    if (given == nullptr) return abi::kInvalidArgument;
    const abi::ProcessSetup& setup = *given;
    try {
        trace("plugin " + address_of(this) + " setupProcessing mode=" + std::to_string(setup.processMode) +
              " rate=" + shortest(setup.sampleRate));
        // Preparing happens here because process must not allocate. A negative block size becomes
        // 0 before the unsigned cast, which could otherwise see -1 as a huge number.
        instance_->prepare(setup.sampleRate,
                           zandrel_vocrest_math::numeric::saturating_int_cast<std::size_t>(std::max(setup.maxSamplesPerBlock, 0)));
    } catch (const std::exception& error) {
        trace("plugin setupProcessing failed: " + zandrel_vocrest_engine::exception_text(error));
        // Any standard exception from preparing is reported under this one code; the trace line
        // holds the actual reason.
        return abi::kOutOfMemory;
    }
    return abi::kResultOk;
}

// There is no UiCall here: this runs on the audio thread, where calling the handler or waiting for
// its mutex could stall the block.
abi::tresult Plugin::process(abi::ProcessData* data) {
    if (data == nullptr) return abi::kInvalidArgument;
    process::run(*instance_, *data);
    return abi::kResultOk;
}

const abi::AraPlugInExtensionInstance* Plugin::bindToDocumentController(abi::AraDocumentControllerRef controller) {
    // The older entry assigns every role.
    return bindToDocumentControllerWithRoles(controller, 7, 7);
}

// Only the assigned roles reach the instance; the first set of flags is left unnamed and unused.
const abi::AraPlugInExtensionInstance* Plugin::bindToDocumentControllerWithRoles(abi::AraDocumentControllerRef controller,
                                                                               abi::AraPlugInInstanceRoleFlags,
                                                                               abi::AraPlugInInstanceRoleFlags assigned) {
    return static_cast<const abi::AraPlugInExtensionInstance*>(instance_->bind_document(controller, assigned));
}

abi::tresult Plugin::setComponentHandler(abi::IComponentHandler* handler) {
    keep_ui_thread();
    // The new handler gains its reference before the old one loses its own, so setting the same
    // handler twice never lets its count reach zero.
    if (handler != nullptr) handler->addRef();
    abi::IComponentHandler* old = nullptr;
    {
        std::lock_guard lock(handler_mutex_);
        old = handler_;
        handler_ = handler;
    }
    // Released outside the lock, because this runs host code that may call back into the plug-in
    // and need the mutex again.
    if (old != nullptr) old->release();
    return abi::kResultOk;
}

void Plugin::tell_handler() noexcept {
    abi::IComponentHandler* handler = nullptr;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
        // The extra reference, taken under the lock, keeps the handler alive if
        // setComponentHandler swaps it out during the calls below, which run without the lock.
        if (handler != nullptr) handler->addRef();
    }
    if (handler == nullptr) return;
    void* second = nullptr;
    // IComponentHandler2 is optional for a host. With it the project is simply marked as changed;
    // without it, a restart request for changed parameter values is the fallback. The query's own
    // reference is released after use.
    if (handler->queryInterface(reinterpret_cast<const char*>(abi::IComponentHandler2_iid.data()), &second) == abi::kResultOk && second != nullptr) {
        auto* dirty = static_cast<abi::IComponentHandler2*>(second);
        dirty->setDirty(1);
        dirty->release();
    } else {
        handler->restartComponent(abi::kParamValuesChanged);
    }
    handler->release();
}

abi::IPlugView* Plugin::createView(abi::FIDString name) {
    keep_ui_thread();
    const UiCall ui(*this);
    // The editor is the only view offered; any other name, or null, gets none.
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    // The view may outlive the plug-in: it asks for the bound document only while the plug-in lives.
    std::weak_ptr<const bool> alive = alive_;
    View::DocumentSource document = [this, alive]() -> std::shared_ptr<zandrel_vocrest_plugin::EditedDocument> {
        if (alive.expired()) return nullptr;
        return instance_->edited_document();
    };
    EditNotices notices;
    notices.ticking = [this, alive](int change) {
        // The change is signed and added to the count. tell_pending stays quiet while the count is
        // above 0, so each increase needs a matching decrease, or host calls would stop reporting
        // edits.
        if (!alive.expired()) views_ticking_.fetch_add(change);
    };
    notices.flush = [this, alive] {
        // This goes to the handler directly: tell_pending would return early, as a view is ticking
        // when its timer calls.
        if (!alive.expired() && instance_->take_edit()) tell_handler();
    };
    // If memory runs out the host gets null, the same answer as for an unknown view name.
    return new (std::nothrow) View(instance_->editor_link(), std::move(document), instance_->editor_size(), std::move(notices));
}

abi::tresult Plugin::setChannelContextInfos(abi::IAttributeList* list) {
    const UiCall ui(*this);
    if (list == nullptr) return abi::kInvalidArgument;
    try {
        char16_t name[256] = {};
        // getString takes its size in bytes, here 512 for 256 units. A list without a name is no
        // error, and the earlier track name stays.
        if (list->getString(abi::kChannelNameKey, name, sizeof name) != abi::kResultOk) return abi::kResultOk;
        // Without a terminator the search ends at the array's end and the length is 256, so
        // nothing past the buffer is read.
        const std::size_t length = std::find(std::begin(name), std::end(name), u'\0') - std::begin(name);
        instance_->set_host_track_name(utf16_to_utf8(std::span<const char16_t>(name, length)));
    } catch (...) {
    }
    return abi::kResultOk;
}

}  // namespace zandrel_vocrest_vst3
