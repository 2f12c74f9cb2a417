// The ARA factory as a host reaches it through the library's VST 3 entry: the factory's ARA
// main factory class and the plug-in's ARA entry point, driving one whole document cycle with
// the instance bound as its playback renderer. The first host is our own on our own
// declarations: it shows that the two sides agree. The second is written from the published
// interface alone (identifiers, offsets, table slots), as a real ARA host meets the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zandrel_vocrest_testing/ara_cycle.h"
#include "zandrel_vocrest_testing/cli_version.h"
#include "zandrel_vocrest_testing/published_host.h"
#include "zandrel_vocrest_vst3/abi.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace vst = zandrel_vocrest_vst3::abi;

namespace {

// Returns null when the object refuses `iid`; otherwise the pointer carries a reference that the
// caller must release. The cast from `void*` holds only if T is the interface that `iid` names: an
// object with several interface bases has a different address for each, and the compiler can't
// check the pairing.
template <typename T>
T* query(vst::FUnknown* object, const char* iid) {
    void* out = nullptr;
    if (object->queryInterface(iid, &out) != vst::kResultOk) return nullptr;
    return static_cast<T*>(out);
}

template <typename T>
T* query(vst::FUnknown* object, const vst::Uid& iid) {
    return query<T>(object, reinterpret_cast<const char*>(iid.data()));
}

// The library loaded by path with one plug-in instance set up for 48 kHz and active, in
// private folders without usage statistics.
struct Vst3Instance {
    std::filesystem::path home = zandrel_vocrest_testing::fresh_folder("zv-vst3-ara");
    // The pointers start as null so that the destructor can tell how far `open` got and undo just
    // that much.
    void* library = nullptr;
    bool (*module_exit)() = nullptr;
    vst::IPluginFactory* factory = nullptr;
    vst::PClassInfo component_info{}, ara_info{};
    vst::IComponent* component = nullptr;
    vst::IAudioProcessor* processor = nullptr;

    // The fatal assertions return from `open` alone, not from the test, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE; without it a test would go on with null pointers.
    void open() {
        std::filesystem::create_directories(home);
        ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
        ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", (home / "instances").c_str(), 1);
        ::setenv("ZANDREL_VOCREST_TRANSFER_DIR", (home / "transfers").c_str(), 1);
        ::setenv("ZANDREL_VOCREST_PREFS", (home / "prefs.json").c_str(), 1);
        // The environment is set before this load, so whatever the library reads from it, at load
        // or later, is already the private value. RTLD_NOW makes an unresolved symbol fail here,
        // with a text from `dlerror`, instead of at some later call.
        library = ::dlopen(ZANDREL_VOCREST_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        auto* module_entry = reinterpret_cast<bool (*)(void*)>(::dlsym(library, "ModuleEntry"));
        module_exit = reinterpret_cast<bool (*)()>(::dlsym(library, "ModuleExit"));
        auto* get_factory = reinterpret_cast<vst::IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
        ASSERT_TRUE(module_entry && module_exit && get_factory);
        ASSERT_TRUE(module_entry(library));
        factory = get_factory();
        // Class 0 is the audio module and class 1 the ARA main factory; their identifiers are
        // taken from these records, not written into the test.
        ASSERT_EQ(factory->getClassInfo(0, &component_info), vst::kResultOk);
        ASSERT_EQ(factory->getClassInfo(1, &ara_info), vst::kResultOk);
        EXPECT_STREQ(ara_info.category, "ARA Main Factory Class");
        ASSERT_EQ(factory->createInstance(component_info.cid, reinterpret_cast<const char*>(vst::IComponent_iid.data()),
                                          reinterpret_cast<void**>(&component)),
                  vst::kResultOk);
        component->initialize(nullptr);
        // The processor is another face of the same plug-in object but holds its own reference, so
        // the destructor releases it separately from the component.
        processor = query<vst::IAudioProcessor>(component, vst::IAudioProcessor_iid);
        ASSERT_NE(processor, nullptr);
        // Setup comes before `setActive`, since a VST 3 host may change it only while the
        // component is inactive. The 512 is the largest block promised to the plug-in, which
        // bounds the `frames` that `play` may be given.
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(&setup), vst::kResultOk);
        component->setActive(1);
    }

    /// The first output channel of one playing block at `position`; both channels must agree.
    std::vector<float> play(std::int64_t position, std::size_t frames) {
        // Filled with 1.0 so that output which `process` leaves unwritten can't pass for silence.
        std::vector<float> left(frames, 1.0f), right(frames, 1.0f);
        float* outs[2] = {left.data(), right.data()};
        vst::AudioBusBuffers out_bus{2, 0, {outs}};
        vst::ProcessContext context{};
        context.state = vst::kPlaying;
        context.sampleRate = 48000.0;
        // In samples at the 48 kHz of the setup: position 24000 is half a second into the project.
        context.projectTimeSamples = position;
        // Zeroed, so there is no input bus: whatever comes out was made by the plug-in and not
        // passed through from the host.
        vst::ProcessData data{};
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = static_cast<std::int32_t>(frames);
        data.numOutputs = 1;
        data.outputs = &out_bus;
        data.processContext = &context;
        processor->process(&data);
        // An EXPECT, because the fatal assertions can't be used in a function that returns a
        // value.
        EXPECT_EQ(left, right);
        return left;
    }

    // Runs after a partly failed `open` too, hence the null tests. The order matters: deactivate,
    // release both faces, release the factory, call the module's exit, and unload last, because
    // the code behind every one of these calls lives in the library.
    ~Vst3Instance() {
        if (component != nullptr) {
            component->setActive(0);
            if (processor != nullptr) processor->release();
            component->terminate();
            component->release();
        }
        if (factory != nullptr) factory->release();
        if (module_exit != nullptr) {
            EXPECT_TRUE(module_exit());
        }
        if (library != nullptr) ::dlclose(library);
        // With an error code `remove_all` reports a failure instead of throwing, which would end
        // the process from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

}  // namespace

TEST(Vst3AraModule, RunsADocumentCycleThroughTheEntryPoints) {
    Vst3Instance vst3;
    ASSERT_NO_FATAL_FAILURE(vst3.open());
    vst::AraIMainFactory* main_factory = nullptr;
    ASSERT_EQ(vst3.factory->createInstance(vst3.ara_info.cid, reinterpret_cast<const char*>(vst::AraIMainFactory_iid.data()),
                                           reinterpret_cast<void**>(&main_factory)),
              vst::kResultOk);
    // The VST 3 declarations and the ARA test declarations each have their own type for this
    // record; the cast changes the view, not the address.
    const auto* ara_factory = reinterpret_cast<const ara_test::abi::Factory*>(main_factory->getFactory());
    ASSERT_NE(ara_factory, nullptr);
    auto* entry = query<vst::AraIPlugInEntryPoint2>(vst3.component, vst::AraIPlugInEntryPoint2_iid);
    auto* first_entry = query<vst::AraIPlugInEntryPoint>(vst3.component, vst::AraIPlugInEntryPoint_iid);
    ASSERT_TRUE(entry && first_entry);
    // A host may reach the record through the main factory class or through the component, and
    // must be able to tell that both belong together, so the pointers themselves have to be equal.
    EXPECT_EQ(reinterpret_cast<const ara_test::abi::Factory*>(first_entry->getFactory()), ara_factory);
    first_entry->release();

    // The cycle calls back twice into VST 3: the first function binds the instance to the document
    // controller it is given, the second renders a block through `play`.
    ara_test::run_document_cycle(
        *ara_factory,
        [&](ara_test::abi::DocumentControllerRef dc, ara_test::abi::Int32 roles) {
            // The same flags serve as known and as assigned roles, so each role this host knows of
            // is also given to the instance.
            const auto* bound = entry->bindToDocumentControllerWithRoles(
                reinterpret_cast<vst::AraDocumentControllerRef>(dc), roles, roles);
            // The arguments are unchanged, so only the existing binding can be the reason for a
            // refusal. The first result stays in use and goes back to the cycle.
            EXPECT_EQ(entry->bindToDocumentControllerWithRoles(reinterpret_cast<vst::AraDocumentControllerRef>(dc), roles,
                                                               roles),
                      nullptr)
                << "a second binding is refused";
            return reinterpret_cast<const ara_test::abi::PlugInExtensionInstance*>(bound);
        },
        [&](std::int64_t position, std::size_t frames) { return vst3.play(position, frames); });
    // These references go back before `vst3` leaves scope, as its destructor unloads the library
    // they point into.
    entry->release();
    main_factory->release();
}

TEST(Vst3AraModule, AHostBuiltFromThePublishedInterfaceBindsAndPlaysARegionSampleExact) {
    Vst3Instance vst3;
    ASSERT_NO_FATAL_FAILURE(vst3.open());
    // The ARA main factory class answers IMainFactory; its getFactory is its one function.
    vst::FUnknown* main_factory = nullptr;
    ASSERT_EQ(vst3.factory->createInstance(vst3.ara_info.cid, ara_published::IMainFactory_iid.data(),
                                           reinterpret_cast<void**>(&main_factory)),
              vst::kResultOk);
    // The object was asked for by its published identifier and is called here through our
    // declaration. That works only while `getFactory` sits in the slot right after the three
    // FUnknown functions.
    const void* ara_factory = reinterpret_cast<vst::AraIMainFactory*>(main_factory)->getFactory();
    auto* first_entry = query<vst::AraIPlugInEntryPoint>(vst3.component, ara_published::IPlugInEntryPoint_iid.data());
    // A wrong identifier in our own declarations would go unnoticed where both sides use them;
    // asking with the published bytes brings it to light.
    auto* entry = query<vst::AraIPlugInEntryPoint2>(vst3.component, ara_published::IPlugInEntryPoint2_iid.data());
    ASSERT_NE(first_entry, nullptr);
    ASSERT_NE(entry, nullptr) << "the component offers no IPlugInEntryPoint2 under its published identifier";
    EXPECT_EQ(static_cast<const void*>(first_entry->getFactory()), ara_factory);
    first_entry->release();
    ara_published::run_published_cycle(
        ara_factory,
        [&](ara_published::Ref dc, std::int32_t roles) -> const void* {
            return entry->bindToDocumentControllerWithRoles(reinterpret_cast<vst::AraDocumentControllerRef>(dc), roles,
                                                            roles);
        },
        [&](std::int64_t position, std::size_t frames) { return vst3.play(position, frames); });
    entry->release();
    main_factory->release();
}

// Every face of the library reports the version the programs show: the audio module's and the
// ARA main factory's class records and the ARA factory (its version at offset 64).
TEST(Vst3AraModule, ReportsTheVersionTheCommandLineProgramShows) {
    const std::string shown = zandrel_vocrest_testing::cli_version(ZANDREL_VOCREST_CLI);
    // An empty text would equal an empty version field, and the comparisons below would then prove
    // nothing.
    ASSERT_FALSE(shown.empty());
    Vst3Instance vst3;
    ASSERT_NO_FATAL_FAILURE(vst3.open());
    // The version is a field of PClassInfo2, which only the second factory interface hands out;
    // the reference is released after the loop.
    auto* second = query<vst::IPluginFactory2>(vst3.factory, vst::IPluginFactory2_iid);
    ASSERT_NE(second, nullptr);
    for (const std::int32_t index : {0, 1}) {
        vst::PClassInfo2 info{};
        ASSERT_EQ(second->getClassInfo2(index, &info), vst::kResultOk);
        EXPECT_EQ(std::string(info.version), shown) << "class " << index;
    }
    second->release();
    vst::AraIMainFactory* main_factory = nullptr;
    ASSERT_EQ(vst3.factory->createInstance(vst3.ara_info.cid, reinterpret_cast<const char*>(vst::AraIMainFactory_iid.data()),
                                           reinterpret_cast<void**>(&main_factory)),
              vst::kResultOk);
    const void* ara_factory = main_factory->getFactory();
    ASSERT_NE(ara_factory, nullptr);
    // The field holds a pointer to the text, so the pointer is read at that offset and the
    // characters are compared, not the addresses.
    EXPECT_EQ(std::string(ara_published::at<const char*>(ara_factory, 64)), shown);
    main_factory->release();
}
